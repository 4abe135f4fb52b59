#include "host/process/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <initializer_list>

namespace quentaro::host {

namespace {

volatile std::sig_atomic_t g_pending = 0;
volatile std::sig_atomic_t g_suspend = 0;
volatile std::sig_atomic_t g_continue = 0;
volatile std::sig_atomic_t g_resize = 0;
int g_pipe[2] = {-1, -1};

void Wake() {
  const char byte = 1;
  if (g_pipe[1] >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  }
}

extern "C" void OnSignal(int signal_number) {
  if (g_pending == 0) g_pending = signal_number;
  Wake();
}

extern "C" void OnNote(int signal_number) {
  if (signal_number == SIGTSTP) g_suspend = 1;
  if (signal_number == SIGCONT) g_continue = 1;
  if (signal_number == SIGWINCH) g_resize = 1;
  Wake();
}

bool Take(volatile std::sig_atomic_t& note) {
  if (note == 0) return false;
  note = 0;
  return true;
}

}  // namespace

bool InstallSignalHandlers() {
  if (g_pipe[0] >= 0) return true;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  struct sigaction note {};
  note.sa_handler = OnNote;
  sigemptyset(&note.sa_mask);
  note.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &note, nullptr);
  sigaction(SIGWINCH, &note, nullptr);
  // A shell without job control may have set the suspend key aside; then it
  // stays aside, as nobody could bring the program back.
  struct sigaction before {};
  sigaction(SIGTSTP, nullptr, &before);
  if (before.sa_handler != SIG_IGN) sigaction(SIGTSTP, &note, nullptr);
  // The mask is inherited: a process manager may start the program with
  // some of these blocked, and a blocked SIGHUP would never end it when
  // its terminal hangs up. Every signal handled here is let through, once
  // its handler is there to note one already waiting.
  sigset_t handled;
  sigemptyset(&handled);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH}) {
    sigaddset(&handled, s);
  }
  sigprocmask(SIG_UNBLOCK, &handled, nullptr);
  return true;
}

int SignalWakeFd() { return g_pipe[0]; }

int PendingSignal() { return g_pending; }

bool TakeSuspendNote() { return Take(g_suspend); }
bool TakeContinueNote() { return Take(g_continue); }
bool TakeResizeNote() { return Take(g_resize); }

void StopUntilContinued() {
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(SIGTSTP);
  // Here again after SIGCONT (or at once in an orphaned process group,
  // where the kernel drops the stop).
  sigaction(SIGTSTP, &ours, nullptr);
  g_suspend = 0;
}

void DieOfSignal(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal_number);
  std::_Exit(128 + signal_number);
}

}  // namespace quentaro::host
