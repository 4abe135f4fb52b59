// The printer "-": the raw bytes on standard output, which is put on a
// pipe, a file or a terminal of the test's own for the while.
#include "host/printers/stdout_printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "host/printers/printer_target.h"
#include "support/temp_dir.h"

namespace quentaro::host {
namespace {

using test_support::TempDir;

// Puts fd on standard output until the end of the scope.
class StandardOutputOn {
 public:
  explicit StandardOutputOn(int fd) : saved_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    ::dup2(fd, STDOUT_FILENO);
  }
  ~StandardOutputOn() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  StandardOutputOn(const StandardOutputOn&) = delete;
  StandardOutputOn& operator=(const StandardOutputOn&) = delete;

 private:
  int saved_;
};

// A job as a label job sends it: longer than what the printer keeps back,
// every byte value in it.
std::string Job() {
  std::string job;
  for (int i = 0; i < 9000; ++i) job.push_back(static_cast<char>(i % 256));
  return job;
}

bool SendAll(PrinterTarget& printer, const std::string& bytes) {
  for (const char c : bytes) {
    if (!printer.Send(static_cast<std::uint8_t>(c)).Ready()) return false;
  }
  return true;
}

TEST(StdoutPrinter, DeliversTheBytesAsSentToAPipeAndAFile) {
  TempDir tmp;
  const std::string job = Job();
  // A pipe: read back after the printer has finished (it holds the job).
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ASSERT_EQ(::fcntl(pipe_fds[1], F_SETPIPE_SZ, 1 << 16), 1 << 16);
  {
    StandardOutputOn on(pipe_fds[1]);
    ASSERT_EQ(CheckPrinterSpec("-"), std::nullopt);
    auto printer = OpenPrinterTarget("-");
    ASSERT_TRUE(printer->Status().Ready()) << printer->Problem();
    ASSERT_TRUE(SendAll(*printer, job));
    ASSERT_TRUE(printer->Status().Ready()) << printer->Problem();
    ASSERT_TRUE(SendAll(*printer, "END"));
    printer->Finish(platform::Ending::kNormal);
  }
  ::close(pipe_fds[1]);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  ::close(pipe_fds[0]);
  EXPECT_EQ(got, job + "END");

  // A file (the shell's > out.prn): the same bytes, and no file named -.
  const std::string out = tmp / "out.prn";
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    StandardOutputOn on(fd);
    auto printer = OpenPrinterTarget("-");
    ASSERT_TRUE(printer->Status().Ready());
    ASSERT_TRUE(SendAll(*printer, job));
    printer->Finish(platform::Ending::kNormal);
  }
  ::close(fd);
  std::ifstream in(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), job);
}

TEST(StdoutPrinter, RefusesATerminalAndSaysWhenTheReaderStopsOrGoes) {
  // A terminal: refused at the check, and never ready.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  {
    StandardOutputOn on(terminal);
    const auto why = CheckPrinterSpec("-");
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find("terminal"), std::string::npos) << *why;
    StdoutPrinter printer;
    EXPECT_FALSE(printer.Status().Ready());
    EXPECT_NE(printer.Problem().find("terminal"), std::string::npos) << printer.Problem();
  }
  ::close(terminal);
  ::close(master);

  // A reader that takes nothing: a time-out, said as a stall.
  ::setenv("QUENTARO_TEST_STALL_MS", "200", 1);
  int stalled[2];
  ASSERT_EQ(::pipe(stalled), 0);
  {
    StandardOutputOn on(stalled[1]);
    StdoutPrinter printer;
    ASSERT_TRUE(printer.Status().Ready());
    // More than the pipe holds.
    const std::string job(1 << 20, 'x');
    EXPECT_FALSE(SendAll(printer, job));
    EXPECT_EQ(printer.error(), ETIMEDOUT);
    EXPECT_TRUE(printer.Status().TimeOut());
    EXPECT_NE(printer.Problem().find("no byte taken"), std::string::npos) << printer.Problem();
  }
  ::unsetenv("QUENTARO_TEST_STALL_MS");
  ::close(stalled[0]);
  ::close(stalled[1]);

  // A reader that has gone: EPIPE, for the tool to end as a filter does.
  int gone[2];
  ASSERT_EQ(::pipe(gone), 0);
  ::close(gone[0]);
  {
    StandardOutputOn on(gone[1]);
    StdoutPrinter printer;
    ASSERT_TRUE(SendAll(printer, "A"));
    EXPECT_FALSE(printer.Status().Ready());
    EXPECT_EQ(printer.error(), EPIPE);
  }
  ::close(gone[1]);
}

// A reader of its own process that takes `count` bytes of the pipe, keeps
// them in a file and goes, closing its end.
class ReaderThatGoes {
 public:
  ReaderThatGoes(int read_end, int write_end, std::size_t count, std::string kept)
      : kept_(std::move(kept)) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    ::close(write_end);
    std::string got;
    char buffer[512];
    while (got.size() < count) {
      const ssize_t n = ::read(read_end, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(read_end);
    std::FILE* out = std::fopen(kept_.c_str(), "wb");
    const bool written =
        out != nullptr && std::fwrite(got.data(), 1, got.size(), out) == got.size();
    if (out != nullptr) std::fclose(out);
    ::_exit(written ? 0 : 1);
  }
  bool ok() const { return pid_ > 0; }
  // Waits for the reader; what it took.
  std::string Got() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_ || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return "(the reader failed)";
    }
    std::ifstream in(kept_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string kept_;
  pid_t pid_ = -1;
};

TEST(StdoutPrinter, AReaderThatGoesMidJobGetsExactlyTheBytesBefore) {
  const std::string job = Job();
  struct Case {
    const char* name;
    std::size_t sent_alone;  // bytes sent by Send before the run
    std::size_t read;        // bytes the reader takes before it goes
    bool nonblocking;        // the writing end made so by whoever started the tool
  };
  // clang-format off
  const Case cases[] = {
      {"gone before the first byte",     0,    0,    false},
      {"gone inside the first page",     0,    100,  false},
      {"gone after several pages",       0,    6000, false},
      {"gone after the kept bytes",      300,  300,  false},
      {"gone inside the run after kept", 300,  1000, false},
      {"gone on a non-blocking pipe",    0,    6000, true},
      {"every byte read",                0,    9000, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    TempDir tmp;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0) << "case: " << c.name;
    // One page: the reader is waited for many times within the job.
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    if (c.nonblocking) ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    ReaderThatGoes reader(fds[0], fds[1], c.read, tmp / "got");
    ASSERT_TRUE(reader.ok()) << "case: " << c.name;
    ::close(fds[0]);
    platform::PrinterRun run;
    int error = 0;
    {
      StandardOutputOn on(fds[1]);
      ::close(fds[1]);
      StdoutPrinter printer;
      ASSERT_TRUE(printer.Status().Ready()) << "case: " << c.name;
      ASSERT_TRUE(SendAll(printer, job.substr(0, c.sent_alone))) << "case: " << c.name;
      const std::string rest = job.substr(c.sent_alone);
      run = printer.SendBytes(std::span<const std::uint8_t>(
          reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()));
      printer.Finish(platform::Ending::kAfterError);
      error = printer.error();
    }
    EXPECT_EQ(reader.Got(), job.substr(0, c.read)) << "case: " << c.name;
    if (c.read == job.size()) {
      EXPECT_TRUE(run.status.Ready()) << "case: " << c.name;
      EXPECT_EQ(run.taken, job.size()) << "case: " << c.name;
      continue;
    }
    // The pipe may have taken more than was read: never fewer, never all.
    EXPECT_EQ(run.status.bits, platform::PrinterStatus::kIoError) << "case: " << c.name;
    EXPECT_EQ(error, EPIPE) << "case: " << c.name;
    EXPECT_GE(c.sent_alone + run.taken, c.read) << "case: " << c.name;
    EXPECT_LT(run.taken, job.size() - c.sent_alone) << "case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::host
