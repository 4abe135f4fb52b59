// The printer "-": the raw bytes on standard output, which is put on a
// pipe, a file or a terminal of the test's own for the while.
#include "host/printers/stdout_printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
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

}  // namespace
}  // namespace quentaro::host
