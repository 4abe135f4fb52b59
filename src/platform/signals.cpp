#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <initializer_list>

namespace quentaro::platform {

namespace {

volatile std::sig_atomic_t g_pending = 0;
int g_pipe[2] = {-1, -1};

extern "C" void OnSignal(int signal_number) {
  if (g_pending == 0) g_pending = signal_number;
  const char byte = 1;
  if (g_pipe[1] >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  }
}

}  // namespace

bool InstallSignalHandlers() {
  if (g_pipe[0] >= 0) return true;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  return true;
}

int SignalWakeFd() { return g_pipe[0]; }

int PendingSignal() { return g_pending; }

void DieOfSignal(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
  std::_Exit(128 + signal_number);
}

}  // namespace quentaro::platform
