// libdsk reads what our sector decoders leave to it. It is C code made for
// well-formed images and opens its files for writing, so it never sees the
// source: it reads a copy in memory, in a child process with limits on time
// and file size, whose crash or hang is a damaged image rather than the end
// of the program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "containers/libraries/library_backends.h"

// libdsk.h uses size_t without including what declares it.
#include <cstddef>
// clang-format off
#include <libdsk.h>
// clang-format on

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "containers/image_builder.h"
#include "containers/limits.h"
#include "dos/little_endian.h"

namespace quentaro::containers {

namespace {

// What the child sends back on its pipe: a status byte, then either the
// geometry and the sectors or a message.
constexpr std::uint8_t kChildImage = 1;
constexpr std::uint8_t kChildError = 2;

void Quiet(const char*) {}
void QuietEnd() {}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

[[noreturn]] void ChildFails(int fd, const std::string& message) {
  std::vector<std::uint8_t> out{kChildError};
  PutU32(out, static_cast<std::uint32_t>(message.size()));
  out.insert(out.end(), message.begin(), message.end());
  WriteAll(fd, out.data(), out.size());
  ::_exit(0);
}

std::string DskError(dsk_err_t error) {
  const char* text = dsk_strerror(error);
  std::string out = text != nullptr ? text : "error " + std::to_string(error);
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z')
    out[0] = static_cast<char>(out[0] - 'A' + 'a');
  return out;
}

// The child's whole work: the container in a memory file, opened by
// libdsk, every logical sector read in order and sent back.
[[noreturn]] void DecodeInChild(std::span<const std::uint8_t> file, const char* driver_name,
                                const std::string& temp_folder, int out) {
  // The parent's handlers are not the child's: a fault in libdsk ends the
  // child alone, with nothing restored or reported on the parent's behalf.
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH, SIGPIPE, SIGABRT,
                      SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    ::signal(s, SIG_DFL);
  }
  // Nothing libdsk prints may reach the terminal, and the files it makes
  // (it unpacks some forms into one) stay in a folder that is removed.
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0) {
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
  }
  ::setenv("TMPDIR", temp_folder.c_str(), 1);
  ::setenv("HOME", temp_folder.c_str(), 1);  // no ~/.libdskrc of the user's
  const rlim_t file_limit = kDecodeFileBytes;
  const struct rlimit fsize { file_limit, file_limit };
  ::setrlimit(RLIMIT_FSIZE, &fsize);
  const struct rlimit cpu { kDecodeSeconds, kDecodeSeconds };
  ::setrlimit(RLIMIT_CPU, &cpu);
  dsk_reportfunc_set(Quiet, QuietEnd);

  const int memory = ::memfd_create("quentaro-container", 0);
  if (memory < 0 || !WriteAll(memory, file.data(), file.size())) {
    ChildFails(out, std::string("cannot hold it in memory: ") + std::strerror(errno));
  }
  const std::string path = "/proc/self/fd/" + std::to_string(memory);
  DSK_PDRIVER driver = nullptr;
  dsk_err_t error = dsk_open(&driver, path.c_str(), driver_name, nullptr);
  if (error != DSK_ERR_OK) ChildFails(out, DskError(error));
  DSK_GEOMETRY geometry{};
  error = dsk_getgeom(driver, &geometry);
  if (error != DSK_ERR_OK) ChildFails(out, "no geometry: " + DskError(error));
  const std::uint64_t sectors =
      std::uint64_t{geometry.dg_cylinders} * geometry.dg_heads * geometry.dg_sectors;
  const std::uint64_t sector_bytes = geometry.dg_secsize;
  if (sectors == 0 || sector_bytes == 0 || sector_bytes > 8192) {
    ChildFails(out, "no usable geometry");
  }
  if (sectors * sector_bytes > kMaxImageBytes) {
    ChildFails(out, std::string("it holds more than ") + kMaxImageText);
  }

  std::vector<std::uint8_t> reply{kChildImage};
  PutU32(reply, geometry.dg_cylinders);
  PutU32(reply, geometry.dg_heads);
  PutU32(reply, geometry.dg_sectors);
  PutU32(reply, static_cast<std::uint32_t>(sector_bytes));
  const std::size_t header = reply.size();
  reply.resize(header + sectors * sector_bytes);
  for (std::uint64_t s = 0; s < sectors; ++s) {
    error = dsk_lread(driver, &geometry, reply.data() + header + s * sector_bytes,
                      static_cast<dsk_lsect_t>(s));
    if (error != DSK_ERR_OK) {
      dsk_pcyl_t cylinder = 0;
      dsk_phead_t head = 0;
      dsk_psect_t sector = 0;
      dg_ls2ps(&geometry, static_cast<dsk_lsect_t>(s), &cylinder, &head, &sector);
      ChildFails(out, "sector " + std::to_string(s) + " (cylinder " + std::to_string(cylinder) +
                          ", head " + std::to_string(head) + ", sector " + std::to_string(sector) +
                          ") cannot be read: " + DskError(error));
    }
  }
  WriteAll(out, reply.data(), reply.size());
  ::_exit(0);
}

std::uint32_t GetU32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return dos::Le32(bytes, at);
}

// Reads the child's whole answer, or gives up at the deadline.
bool ReadAnswer(int fd, std::vector<std::uint8_t>& answer) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(kDecodeSeconds);
  const std::uint64_t most = kMaxImageBytes + 64 * 1024;
  std::array<std::uint8_t, 65536> chunk{};
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    struct pollfd p {
      fd, POLLIN, 0
    };
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (answer.size() + static_cast<std::size_t>(n) > most) return false;
    answer.insert(answer.end(), chunk.begin(), chunk.begin() + n);
  }
}

}  // namespace

// Unlike our own decoders' message tails, libdsk's answers are whole
// messages: not every failure here is damage.
SectorRead ReadLibdsk(std::span<const std::uint8_t> file, const char* driver, const char* kind) {
  SectorRead result;
  const std::string damaged = std::string("damaged ") + kind + " image: ";
  std::string temp_folder =
      (std::filesystem::temp_directory_path() / "quentaro-container-XXXXXX").string();
  if (::mkdtemp(temp_folder.data()) == nullptr) {
    result.error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return result;
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    result.error = std::string("cannot start its reader: ") + std::strerror(errno);
    std::filesystem::remove_all(temp_folder);
    return result;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    DecodeInChild(file, driver, temp_folder, pipe_fds[1]);
  }
  ::close(pipe_fds[1]);
  std::vector<std::uint8_t> answer;
  bool complete = false;
  if (child > 0) {
    complete = ReadAnswer(pipe_fds[0], answer);
    if (!complete) ::kill(child, SIGKILL);
  }
  ::close(pipe_fds[0]);
  int status = 0;
  if (child > 0) {
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(temp_folder, ignored);

  if (child < 0) {
    result.error = std::string("cannot start its reader: ") + std::strerror(errno);
  } else if (!complete) {
    result.error = damaged + "reading it took longer than " + std::to_string(kDecodeSeconds) + " s";
  } else if (WIFSIGNALED(status) || answer.empty()) {
    result.error =
        damaged + "libdsk stopped on it" +
        (WIFSIGNALED(status) ? " (signal " + std::to_string(WTERMSIG(status)) + ")" : "");
  } else if (answer[0] == kChildError && answer.size() >= 5 &&
             answer.size() - 5 == GetU32(answer, 1)) {
    result.error = damaged + std::string(answer.begin() + 5, answer.end());
  } else if (answer[0] == kChildImage && answer.size() >= 17) {
    host::DisketteImage image;
    image.kind = kind;
    image.geometry = {.cylinders = GetU32(answer, 1),
                      .heads = GetU32(answer, 5),
                      .sectors = GetU32(answer, 9),
                      .sector_bytes = GetU32(answer, 13)};
    const std::uint64_t expected = std::uint64_t{image.geometry.cylinders} * image.geometry.heads *
                                   image.geometry.sectors * image.geometry.sector_bytes;
    if (answer.size() - 17 != expected) {
      result.error = damaged + "libdsk stopped on it";
    } else {
      ImageBuilder builder;
      builder.Append(std::span(answer).subspan(17));
      std::move(builder).Finish(image);
      result.image = std::move(image);
    }
  } else {
    result.error = damaged + "libdsk stopped on it";
  }
  return result;
}

}  // namespace quentaro::containers
