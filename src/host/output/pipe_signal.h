// SIGPIPE held off while a stream is written. A stream whose reader has gone
// answers EPIPE and raises SIGPIPE, which would end the process on the spot
// (before the terminal is given back, or before a tool can end as a filter,
// having said what it must); held off, the failure is one more write error.
// A SIGPIPE raised by a write while held is taken away again; one that was
// pending before stays.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace quentaro::host {

class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
  }
  ~PipeSignalHeld() {
    if (broke_ && !was_pending_) {
      const timespec now{};
      sigtimedwait(&pipe_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;
  // A write answered EPIPE: the SIGPIPE it raised is to be taken away.
  void Broke() { broke_ = true; }

 private:
  sigset_t pipe_{};
  sigset_t before_{};
  bool was_pending_ = false;
  bool broke_ = false;
};

}  // namespace quentaro::host
