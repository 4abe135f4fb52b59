#include "host/output/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>

#include "host/output/pipe_signal.h"
#include "host/output/stall.h"

namespace quentaro::host {

namespace {

// The kernel's own limit on links followed in one path.
constexpr int kMaxLinks = 40;
constexpr std::string_view kTemporaryPrefix = ".quentaro-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kRandomDigits = 16;
// Names tried before Create gives up: each is taken only by someone who
// guessed 64 random bits, or by a stale temporary of our own.
constexpr int kTemporaryAttempts = 16;
constexpr const char* kLinkNotFollowed =
    "a symbolic link in a shared folder (sticky, writable by all) that belongs to someone "
    "else; not followed";

WriteFunction g_write = &::write;
SyncFunction g_sync = &::fsync;

// A descriptor closed with its owner.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

// Where a path leads, found one name at a time from a folder held open, so
// that every symbolic link on the way, in the folders as at the end, is
// seen and judged here rather than followed by the kernel.
struct Walk {
  Descriptor folder;        // O_PATH: the folder that holds name
  std::string folder_text;  // that folder as written: "" (the current one) or ending in '/'
  std::string name;         // the last name, in folder
  struct stat st {};        // what name is, when it exists
  bool exists = false;
  int error = 0;     // why the walk stopped short of the last name
  std::string link;  // a link not followed, as written
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The kernel's protected_symlinks rule: in a sticky folder everyone may
// write, a link is followed only when it belongs to the follower or to the
// folder's owner.
bool MayFollow(int folder, const struct stat& link) {
  struct stat st {};
  if (::fstat(folder, &st) != 0) return false;
  const bool shared = (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == st.st_uid;
}

std::deque<std::string> NamesOf(std::string_view path) {
  std::deque<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    names.emplace_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return names;
    start = slash + 1;
  }
}

Walk WalkTo(const std::string& path) {
  Walk w;
  if (path.empty()) {
    w.error = ENOENT;
    return w;
  }
  const bool absolute = path.starts_with('/');
  w.folder.Reset(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  // GCC 12 bug 105329: a literal assigned to a string cannot overlap the string's buffer.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  w.folder_text = absolute ? "/" : "";
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
  if (w.folder.get() < 0) {
    w.error = errno;
    return w;
  }
  std::deque<std::string> names = NamesOf(absolute ? std::string_view(path).substr(1) : path);
  int links = 0;
  while (!names.empty()) {
    std::string name = std::move(names.front());
    names.pop_front();
    const bool last = names.empty();
    // GCC 12 bug 105329: a literal assigned to a string cannot overlap the string's buffer.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    if (name.empty() || name == ".") {
      if (!last) continue;
      name = ".";  // "folder/": the folder itself
    }
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
    struct stat st {};
    if (::fstatat(w.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Not there (yet): as the last name, a new file.
      if (!last || errno != ENOENT) w.error = errno;
      w.name = std::move(name);
      return w;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) {
        w.error = ELOOP;
        return w;
      }
      if (!MayFollow(w.folder.get(), st)) {
        w.error = EACCES;
        w.link = w.folder_text + name;
        return w;
      }
      char target[PATH_MAX];
      const ssize_t n = ::readlinkat(w.folder.get(), name.c_str(), target, sizeof target - 1);
      if (n <= 0) {
        w.error = n < 0 ? errno : ENOENT;
        return w;
      }
      std::string_view to(target, static_cast<std::size_t>(n));
      if (to.starts_with('/')) {
        w.folder.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        // GCC 12 bug 105329: a literal assigned to a string cannot overlap the string's buffer.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
        w.folder_text = "/";
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
        if (w.folder.get() < 0) {
          w.error = errno;
          return w;
        }
        to.remove_prefix(1);
      }
      std::deque<std::string> more = NamesOf(to);
      names.insert(names.begin(), more.begin(), more.end());
      continue;
    }
    if (last) {
      w.name = std::move(name);
      w.st = st;
      w.exists = true;
      return w;
    }
    if (!S_ISDIR(st.st_mode)) {
      w.error = ENOTDIR;
      return w;
    }
    // O_NOFOLLOW: a folder swapped for a link since the look is not entered.
    const int next =
        ::openat(w.folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      w.error = errno;
      return w;
    }
    w.folder.Reset(next);
    w.folder_text += name + "/";
  }
  return w;
}

std::string LinkRefusal(const std::string& path, const std::string& link) {
  return link == path ? kLinkNotFollowed : link + " is " + kLinkNotFollowed;
}

const char* KindRefused(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  if (S_ISBLK(mode)) return "is a block device, not a file";
  return nullptr;
}

// 64 bits for a temporary's name: from the kernel's random source, or
// where that cannot answer, from the clock, the process and a count.
std::uint64_t RandomBits() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) {
    return bits;
  }
  static std::uint64_t count = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  bits = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
         (static_cast<std::uint64_t>(::getpid()) << 42) ^ (++count * 0x9E3779B97F4A7C15ull);
  // A final mix (splitmix64), so that close inputs give unlike names.
  bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ull;
  bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBull;
  return bits ^ (bits >> 31);
}

// Removes the temporaries in folder that a run of this user's left (killed
// before it could), and only those: regular files under a temporary's name,
// ours, and held by no live run (each run holds a lock on its own while it
// writes). Nothing is followed: a link, a FIFO or a folder under such a
// name is passed over, as is anything another user owns.
void RemoveStaleTemporaries(int folder) {
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;  // a folder we may not list keeps what it has
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (!IsTemporaryName(name)) continue;
    struct stat named {};
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
        named.st_uid != ::geteuid()) {
      continue;
    }
    const Descriptor old(
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (old.get() < 0 || ::fstat(old.get(), &opened) != 0 || !SameFile(opened, named)) continue;
    if (::flock(old.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a live run's
    // Still the same file under that name, now that it is locked.
    struct stat again {};
    if (::fstatat(folder, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(again, opened)) {
      ::unlinkat(folder, name, 0);
    }
  }
  ::closedir(dir);
}

// A new temporary in folder, made exclusively, locked and still under its
// name once locked (a stale-temporary sweep of another run may have taken
// it between). Its name goes to name.
int CreateTemporary(int folder, std::string& name, int& fd) {
  int error = EEXIST;
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    name = NewTemporaryName();
    Descriptor made(::openat(folder, name.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (made.get() < 0) {
      if (errno != EEXIST) return errno;
      continue;
    }
    struct stat mine {};
    struct stat named {};
    if (::flock(made.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(made.get(), &mine) == 0 &&
        ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(mine, named)) {
      fd = made.Release();
      return 0;
    }
    error = EBUSY;
  }
  return error;
}

// Opens a device or a FIFO that the walk found: never through a link that
// took its place since, and only while it is still a device or a FIFO.
int OpenStream(const Walk& w, int& fd) {
  // Without blocking: a FIFO nobody reads fails at once (ENXIO) instead of
  // hanging the program, and a write that finds no room waits in poll(),
  // up to the stall limit.
  Descriptor opened(::openat(w.folder.get(), w.name.c_str(),
                             O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (opened.get() < 0) return errno == ELOOP ? ESTALE : errno;
  struct stat st {};
  if (::fstat(opened.get(), &st) != 0) return errno;
  if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) return ESTALE;
  fd = opened.Release();
  return 0;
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
  const Walk w = WalkTo(path);
  if (!w.link.empty()) {
    out.refusal = path + ": " + LinkRefusal(path, w.link);
    return out;
  }
  if (w.error == ELOOP) {
    out.refusal = path + ": " + std::strerror(w.error);
    return out;
  }
  if (w.error != 0) {
    // A folder on the way that is missing or closed: the file cannot be
    // made now, which the printer's readiness says.
    out.place = OutputPlace{OutputKind::kFile, path};
    return out;
  }
  if (w.exists) {
    if (const char* why = KindRefused(w.st.st_mode)) {
      out.refusal = path + " " + why;
      return out;
    }
    if (S_ISCHR(w.st.st_mode) || S_ISFIFO(w.st.st_mode)) {
      out.place = OutputPlace{OutputKind::kStream, w.folder_text + w.name};
      return out;
    }
  }
  out.place = OutputPlace{OutputKind::kFile, w.folder_text + w.name};
  return out;
}

std::optional<std::string> CheckOutputPath(const std::string& path) {
  OutputExamination examined = ExamineOutput(path);
  if (examined.place) return std::nullopt;
  return std::move(examined.refusal);
}

std::string NewTemporaryName() {
  char digits[kRandomDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(RandomBits()));
  return std::string(kTemporaryPrefix) + digits + std::string(kTemporarySuffix);
}

bool IsTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kRandomDigits + kTemporarySuffix.size() ||
      !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
    return false;
  }
  const std::string_view digits = name.substr(kTemporaryPrefix.size(), kRandomDigits);
  return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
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
  if (path != "-" && (error == EACCES || error == ENXIO)) {
    const Walk w = WalkTo(path);
    if (error == EACCES && !w.link.empty()) return LinkRefusal(path, w.link);
    // Opening a FIFO without a reader (without blocking) answers ENXIO,
    // whose own text ("No such device or address") does not say what is
    // missing.
    if (error == ENXIO && w.exists && S_ISFIFO(w.st.st_mode)) return "nobody reads the FIFO";
  }
  return std::strerror(error);
}

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, int& error) {
  error = 0;
  if (path == "-") {
    if (!ExamineOutput(path).place) {
      error = EINVAL;
      return nullptr;
    }
    return std::unique_ptr<OutputFile>(
        new OutputFile(OutputPlace{OutputKind::kStream, path}, STDOUT_FILENO, -1, "", ""));
  }
  Walk w = WalkTo(path);
  if (w.error != 0) {
    error = w.error;
    return nullptr;
  }
  if (w.exists && KindRefused(w.st.st_mode) != nullptr) {
    error = S_ISDIR(w.st.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }
  OutputPlace place{OutputKind::kFile, w.folder_text + w.name};
  int fd = -1;
  if (w.exists && (S_ISCHR(w.st.st_mode) || S_ISFIFO(w.st.st_mode))) {
    place.kind = OutputKind::kStream;
    if ((error = OpenStream(w, fd)) != 0) return nullptr;
    return std::unique_ptr<OutputFile>(new OutputFile(std::move(place), fd, -1, "", ""));
  }
  RemoveStaleTemporaries(w.folder.get());
  std::string temporary;
  if ((error = CreateTemporary(w.folder.get(), temporary, fd)) != 0) return nullptr;
  std::unique_ptr<OutputFile> file(new OutputFile(std::move(place), fd, w.folder.Release(),
                                                  std::move(w.name), std::move(temporary)));
  struct stat old {};
  if (::fstatat(file->folder_, file->name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(old.st_mode)) {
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

OutputFile::OutputFile(OutputPlace place, int fd, int folder, std::string name,
                       std::string temporary)
    : place_(std::move(place)),
      fd_(fd),
      folder_(folder),
      name_(std::move(name)),
      temporary_(std::move(temporary)),
      stall_limit_(StallLimit()) {
  // A stream can stall unless it is a regular file after all (standard
  // output sent to one).
  struct stat st {};
  may_stall_ =
      place_.kind == OutputKind::kStream && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode));
  const int flags = ::fcntl(fd_, F_GETFL);
  blocking_ = flags < 0 || (flags & O_NONBLOCK) == 0;
}

OutputFile::~OutputFile() {
  // Only while the name is still ours: never another file put there since.
  if (!temporary_.empty() && StillNamed(temporary_)) ::unlinkat(folder_, temporary_.c_str(), 0);
  if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
  if (folder_ >= 0) ::close(folder_);
}

bool OutputFile::StillNamed(const std::string& name) const {
  struct stat mine {};
  struct stat named {};
  return ::fstat(fd_, &mine) == 0 &&
         ::fstatat(folder_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(mine, named);
}

std::string OutputFile::temporary_path() const {
  return temporary_.empty() ? "" : FolderOf(place_.path) + temporary_;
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
  if (error_ == ETIMEDOUT) return std::string(failed_step_) + ": " + StallText(stall_limit_);
  return std::string(failed_step_) + ": " + std::strerror(error_);
}

int OutputFile::WriteAll(std::string_view bytes) {
  std::optional<PipeSignalHeld> held;
  if (place_.kind == OutputKind::kStream) held.emplace();
  std::size_t done = 0;
  auto last_progress = std::chrono::steady_clock::now();
  while (done < bytes.size()) {
    // A signal that ends the program (Ctrl-C while a reader takes nothing)
    // cuts the write short, part done or none: the write gives up instead
    // of waiting again.
    if (stop_signal_ != nullptr && stop_signal_() != 0) return EINTR;
    std::size_t size = bytes.size() - done;
    if (may_stall_ && blocking_) {
      // A descriptor that blocks (standard output, as the caller made it):
      // written only once poll() says it takes bytes, and no more than a
      // pipe takes at once then, so that no write can hang.
      if (const int error = WaitOrGiveUp(last_progress)) return error;
      size = std::min<std::size_t>(size, PIPE_BUF);
    }
    const ssize_t n = g_write(fd_, bytes.data() + done, size);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      last_progress = std::chrono::steady_clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && may_stall_) {
      if (const int error = WaitOrGiveUp(last_progress)) return error;
      continue;
    }
    if (n < 0 && errno == EPIPE && held) held->Broke();
    return n < 0 ? errno : EIO;
  }
  return 0;
}

int OutputFile::WaitOrGiveUp(std::chrono::steady_clock::time_point last_progress) const {
  return RoomWaitError(WaitForRoom(fd_, last_progress, stall_limit_, stop_signal_));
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
  // The temporary must still be ours: nobody else can take its name, but
  // whoever can write the folder may have removed or replaced it.
  if (!StillNamed(temporary_)) return Fail("rename", ESTALE);
  // Within the folder held since Create: no link on the way is followed.
  if (::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) {
    return Fail("rename", errno);
  }
  temporary_.clear();
  committed_ = true;
  // The new name lives in the folder: until the folder is on the disk too,
  // a crash can bring the old document back.
  const int dir = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
  if (!StillNamed(name_) || ::fstat(fd_, &mine) != 0 ||
      static_cast<std::uint64_t>(mine.st_size) != size_) {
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
