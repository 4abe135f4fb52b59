// Running a piece of a test in a child process with a deadline, for code
// that might block for ever (a FIFO opened, a read that never ends): the
// test then fails with a message instead of stalling the whole run. Also as
// an unprivileged user, for what root's rights would hide (a folder without
// search permission).
#pragma once

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace quentaro::test_support {

// What body returned, run in a forked child; nothing when the child did not
// finish within the deadline (it is killed) or died.
inline std::optional<std::string> RunWithDeadline(const std::function<std::string()>& body,
                                                  std::chrono::milliseconds deadline) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(pipe_fds[0]);
    const std::string result = body();
    std::size_t done = 0;
    while (done < result.size()) {
      const ssize_t n = ::write(pipe_fds[1], result.data() + done, result.size() - done);
      if (n <= 0) ::_exit(1);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string result;
  bool ended = false;
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd poll_fd{pipe_fds[0], POLLIN, 0};
    if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      result.append(buffer, static_cast<std::size_t>(n));
    } else {
      ended = true;
      break;
    }
  }
  ::close(pipe_fds[0]);
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return result;
}

// The user and group "nobody" that the tests run as where they run as root.
inline constexpr uid_t kNobody = 65534;

// RunWithDeadline with the child stripped of root's rights first (when the
// test runs as root; anyone else is unprivileged already). "no setuid"
// when they cannot be given up.
inline std::optional<std::string> RunAsUnprivilegedUser(const std::function<std::string()>& body,
                                                        std::chrono::milliseconds deadline) {
  return RunWithDeadline(
      [&]() -> std::string {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
          return "no setuid";
        }
        return body();
      },
      deadline);
}

}  // namespace quentaro::test_support
