#include "host/output/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace quentaro::host {

namespace {

// The kernel's own limit on links followed in one path.
constexpr int kMaxLinks = 40;
constexpr const char* kTemporaryPrefix = ".quentaro-";

WriteFunction g_write = &::write;
SyncFunction g_sync = &::fsync;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// 64-bit FNV-1a: short, stable across runs and machines.
std::uint64_t NameHash(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

struct Resolved {
  std::string path;
  struct stat st {};
  bool exists = false;
  int error = 0;  // ELOOP, or a link that cannot be read
};

// Follows symbolic links from path to the name they end at, once, so the
// replacement is made there and the link stays a link.
Resolved Resolve(const std::string& path) {
  Resolved r;
  r.path = path;
  for (int hops = 0;; ++hops) {
    if (::lstat(r.path.c_str(), &r.st) != 0) return r;  // not there (yet): a new file
    if (!S_ISLNK(r.st.st_mode)) {
      r.exists = true;
      return r;
    }
    if (hops == kMaxLinks) {
      r.error = ELOOP;
      return r;
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlink(r.path.c_str(), target, sizeof target - 1);
    if (n < 0) {
      r.error = errno;
      return r;
    }
    const std::string next(target, static_cast<std::size_t>(n));
    r.path = next.starts_with('/') ? next : FolderOf(r.path) + next;
  }
}

const char* KindRefused(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  if (S_ISBLK(mode)) return "is a block device, not a file";
  return nullptr;
}

// The temporary for a regular file: a stale one a killed run left is
// removed first, but one another live run holds (its lock) is left alone.
int CreateTemporary(const std::string& temporary, int& fd) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX | LOCK_NB);
      return 0;
    }
    if (errno != EEXIST) return errno;
    const int old = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (old >= 0) {
      const bool held = ::flock(old, LOCK_EX | LOCK_NB) != 0;
      ::close(old);
      if (held) return EBUSY;
    } else if (errno != ELOOP) {
      if (errno == ENOENT) continue;
      return errno;
    }
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return errno;
  }
  return EEXIST;
}

int OpenStream(const std::string& path, int& fd) {
  if (path == "-") {
    fd = STDOUT_FILENO;
    return 0;
  }
  // Without blocking: a FIFO nobody reads fails at once (ENXIO) instead of
  // hanging the program; the writes that follow block as usual.
  fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

OutputExamination ExamineOutput(const std::string& path) {
  OutputExamination out;
  if (path == "-") {
    // A document is no text for a screen.
    if (::isatty(STDOUT_FILENO)) {
      out.refusal = "- is standard output, and that is a terminal";
    } else {
      out.place = OutputPlace{OutputKind::kStream, path};
    }
    return out;
  }
  const Resolved r = Resolve(path);
  if (r.error != 0) {
    out.refusal = path + ": " + std::strerror(r.error);
    return out;
  }
  if (r.exists) {
    if (const char* why = KindRefused(r.st.st_mode)) {
      out.refusal = path + " " + why;
      return out;
    }
    if (S_ISCHR(r.st.st_mode) || S_ISFIFO(r.st.st_mode)) {
      out.place = OutputPlace{OutputKind::kStream, r.path};
      return out;
    }
  }
  out.place = OutputPlace{OutputKind::kFile, r.path};
  return out;
}

std::optional<std::string> CheckOutputPath(const std::string& path) {
  OutputExamination examined = ExamineOutput(path);
  if (examined.place) return std::nullopt;
  return std::move(examined.refusal);
}

std::string TemporaryNameFor(const std::string& path) {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(NameHash(NameOf(path))));
  return FolderOf(path) + kTemporaryPrefix + hash + ".tmp";
}

bool IsTemporaryName(std::string_view name) {
  const std::string_view prefix = kTemporaryPrefix;
  constexpr std::string_view kSuffix = ".tmp";
  constexpr std::size_t kHashDigits = 16;
  if (name.size() != prefix.size() + kHashDigits + kSuffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(kSuffix)) {
    return false;
  }
  const std::string_view hash = name.substr(prefix.size(), kHashDigits);
  return hash.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

WriteFunction SetOutputWriteFunction(WriteFunction write) {
  const WriteFunction before = g_write;
  g_write = write != nullptr ? write : &::write;
  return before;
}

SyncFunction SetOutputSyncFunction(SyncFunction sync) {
  const SyncFunction before = g_sync;
  g_sync = sync != nullptr ? sync : &::fsync;
  return before;
}

std::string CreateErrorText(const std::string& path, int error) {
  // Opening a FIFO without a reader (without blocking) answers ENXIO, whose
  // own text ("No such device or address") does not say what is missing.
  struct stat st {};
  if (error == ENXIO && path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    return "nobody reads the FIFO";
  }
  return std::strerror(error);
}

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, int& error) {
  error = 0;
  const OutputExamination examined = ExamineOutput(path);
  if (!examined.place) {
    const Resolved r = Resolve(path);
    error = r.error != 0 ? r.error : (r.exists && S_ISDIR(r.st.st_mode)) ? EISDIR : EINVAL;
    return nullptr;
  }
  const OutputPlace& place = *examined.place;
  int fd = -1;
  if (place.kind == OutputKind::kStream) {
    if ((error = OpenStream(place.path, fd)) != 0) return nullptr;
    return std::unique_ptr<OutputFile>(new OutputFile(place, fd, ""));
  }
  const std::string temporary = TemporaryNameFor(place.path);
  if ((error = CreateTemporary(temporary, fd)) != 0) return nullptr;
  std::unique_ptr<OutputFile> file(new OutputFile(place, fd, temporary));
  struct stat old {};
  if (::stat(place.path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    // The new document keeps what the old one had. The owner first (a
    // change of owner clears the set-id bits); where the process may not
    // give the file away, it stays the process's own.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, -1, old.st_gid) != 0) {
      // Neither allowed: the file is ours, as any file we create.
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
      error = errno;
      return nullptr;
    }
  }
  return file;
}

OutputFile::OutputFile(OutputPlace place, int fd, std::string temporary)
    : place_(std::move(place)), fd_(fd), temporary_(std::move(temporary)) {}

OutputFile::~OutputFile() {
  if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

int OutputFile::Fail(const char* step, int error) {
  if (error_ == 0) {
    error_ = error;
    failed_step_ = step;
  }
  return error_;
}

std::string OutputFile::ErrorText() const {
  if (error_ == 0) return "";
  return std::string(failed_step_) + ": " + std::strerror(error_);
}

namespace {

// A stream whose reader has gone answers EPIPE and raises SIGPIPE, which
// would end the program on the spot (with the terminal not given back).
// Held off while a stream is written, the failure is one more write error.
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
  void Broke() { broke_ = true; }

 private:
  sigset_t pipe_{};
  sigset_t before_{};
  bool was_pending_ = false;
  bool broke_ = false;
};

}  // namespace

int OutputFile::WriteAll(std::string_view bytes) {
  std::optional<PipeSignalHeld> held;
  if (place_.kind == OutputKind::kStream) held.emplace();
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A signal that ends the program (Ctrl-C while a reader takes nothing)
    // cuts the write short, part done or none: the write gives up instead
    // of waiting again.
    if (stop_signal_ != nullptr && stop_signal_() != 0) return EINTR;
    const ssize_t n = g_write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // A stream left non-blocking by whoever opened it: wait for room.
      pollfd ready{fd_, POLLOUT, 0};
      ::poll(&ready, 1, -1);
      continue;
    }
    if (n < 0 && errno == EPIPE && held) held->Broke();
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int OutputFile::Write(std::string_view bytes) {
  if (error_ != 0) return error_;
  if (committed_ || fd_ < 0) return Fail("write", EBADF);
  if (const int error = WriteAll(bytes)) return Fail("write", error);
  size_ += bytes.size();
  return 0;
}

int OutputFile::Commit() {
  if (error_ != 0) return error_;
  if (committed_) return 0;
  if (place_.kind == OutputKind::kStream) {
    committed_ = true;
    return 0;
  }
  // On the disk before it takes the target's name: a crash then leaves the
  // old document or the new one, never a cut one.
  if (g_sync(fd_) != 0) return Fail("fsync", errno);
  // The temporary must still be ours: another run may have taken its name
  // for a stale one between our creating it and now.
  struct stat mine {};
  struct stat named {};
  if (::fstat(fd_, &mine) != 0 || ::lstat(temporary_.c_str(), &named) != 0 ||
      !SameFile(mine, named)) {
    return Fail("rename", EBUSY);
  }
  if (::rename(temporary_.c_str(), place_.path.c_str()) != 0) return Fail("rename", errno);
  temporary_.clear();
  committed_ = true;
  // The new name lives in the folder: until the folder is on the disk too,
  // a crash can bring the old document back.
  const std::string folder = FolderOf(place_.path);
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int error = dir < 0 ? errno : 0;
  if (dir >= 0) {
    // EINVAL: a file system that has no sync for a folder; nothing to wait for.
    if (g_sync(dir) != 0 && errno != EINVAL) error = errno;
    ::close(dir);
  }
  if (error != 0) return Fail("fsync of the folder (the new document is in place)", error);
  return 0;
}

int OutputFile::Append(std::string_view bytes) {
  if (!committed_) return Write(bytes);
  // An earlier failure of Append left the document whole: try again.
  error_ = 0;
  if (place_.kind == OutputKind::kStream) {
    if (const int error = WriteAll(bytes)) return Fail("write", error);
    size_ += bytes.size();
    return 0;
  }
  struct stat mine {};
  struct stat named {};
  if (::fstat(fd_, &mine) != 0 || ::stat(place_.path.c_str(), &named) != 0 ||
      !SameFile(mine, named) || static_cast<std::uint64_t>(mine.st_size) != size_) {
    return Fail("append", ESTALE);
  }
  const auto before = static_cast<off_t>(size_);
  int error = 0;
  const char* step = "write";
  if (::lseek(fd_, before, SEEK_SET) != before) {
    error = errno;
    step = "seek";
  } else if ((error = WriteAll(bytes)) == 0 && g_sync(fd_) != 0) {
    error = errno;
    step = "fsync";
  }
  if (error != 0) {
    // Cut back to the document before, which stays whole.
    if (::ftruncate(fd_, before) == 0) g_sync(fd_);
    return Fail(step, error);
  }
  size_ += bytes.size();
  return 0;
}

}  // namespace quentaro::host
