#include "host/process/tool_signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>

#include "host/output/output_file.h"

namespace quentaro::host {

namespace {

std::atomic<int> g_signal{0};

sigset_t ToolSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal_number);
  return set;
}

std::string_view NameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Waits for the first signal, gives the tool grace to end by itself (cut
// short by a second signal), then ends it.
void Watch(std::chrono::milliseconds grace) {
  const sigset_t set = ToolSignalSet();
  int signal_number = 0;
  while (sigwait(&set, &signal_number) != 0) {
  }
  g_signal.store(signal_number);
  const auto until = std::chrono::steady_clock::now() + grace;
  for (;;) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) break;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec wait{static_cast<std::time_t>(seconds.count()),
                        static_cast<long>((left - seconds).count())};
    if (sigtimedwait(&set, nullptr, &wait) > 0) break;
  }
  RemoveUnfinishedDocuments();
  EndByToolSignal(signal_number);
}

}  // namespace

void WatchToolSignals(std::chrono::milliseconds grace) {
  const sigset_t set = ToolSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(Watch, grace).detach();
}

int ToolSignal() { return g_signal.load(); }

void EndByToolSignal(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  // Raised at this thread, with the default action: the process ends.
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  std::_Exit(128 + signal_number);
}

void RemoveUnfinishedDocuments() {
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return;
  const int own = ::dirfd(fds);
  while (const dirent* entry = ::readdir(fds)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || number < 0 || number > INT_MAX) continue;
    const int fd = static_cast<int>(number);
    if (fd == own) continue;
    // A document under way is a regular file open for writing under a
    // temporary's name; once put in place it has its own name.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) continue;
    struct stat open_file {};
    if (::fstat(fd, &open_file) != 0 || !S_ISREG(open_file.st_mode)) continue;
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string path(target, static_cast<std::size_t>(n));
    if (!path.starts_with('/') || !IsTemporaryName(NameOf(path))) continue;
    // Only while that name is still this very file.
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == open_file.st_dev &&
        named.st_ino == open_file.st_ino) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(fds);
}

}  // namespace quentaro::host
