// The device printer: LPGETSTATUS in the PC layout, raw bytes to a character
// device, and a device that stops taking bytes.
#include "host/printers/device_printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace quentaro::host {
namespace {

TEST(PcStatusFromLp, ConvertsBothDriversStatusToThePcLayout) {
  struct Case {
    const char* name;
    int raw;
    LpStatusKind kind;
    std::uint8_t pc;
  };
  // clang-format off
  const Case cases[] = {
      {"parallel ready",          0xD8, LpStatusKind::kParallel, 0x90},
      {"parallel busy",           0x58, LpStatusKind::kParallel, 0x10},
      {"parallel paper out",      0xF8, LpStatusKind::kParallel, 0xB0},
      {"parallel off line",       0xC8, LpStatusKind::kParallel, 0x80},
      {"parallel error",          0xD0, LpStatusKind::kParallel, 0x98},
      {"parallel low bits",       0xDF, LpStatusKind::kParallel, 0x90},
      {"usb healthy",             0x18, LpStatusKind::kUsb,      0x90},
      {"usb paper empty",         0x38, LpStatusKind::kUsb,      0xB0},
      {"usb not selected",        0x08, LpStatusKind::kUsb,      0x80},
      {"usb error",               0x10, LpStatusKind::kUsb,      0x98},
      {"usb nothing",             0x00, LpStatusKind::kUsb,      0x88},
      {"usb unknown bits",        0xDF, LpStatusKind::kUsb,      0x90},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(PcStatusFromLp(c.raw, c.kind).bits, c.pc) << "case: " << c.name;
  }
}

// A pseudo-terminal in raw mode: a character device the test reads the other
// end of (or leaves unread).
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_path_ = ::ptsname(master_);
    // Keep one slave descriptor open in raw mode, so the line discipline
    // passes every byte through unchanged.
    keep_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(keep_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(keep_, TCSANOW, &t);
  }
  ~Pty() {
    if (keep_ >= 0) ::close(keep_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return keep_ >= 0; }
  const std::string& path() const { return slave_path_; }
  std::string ReadAll() {
    std::string got;
    char buf[512];
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, 200) > 0) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int master_ = -1;
  int keep_ = -1;
  std::string slave_path_;
};

TEST(DevicePrinter, SendsRawBytesToADeviceWithoutStatus) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  DevicePrinter printer(pty.path());
  // A terminal does not answer LPGETSTATUS: ready whenever it opens.
  ASSERT_EQ(printer.Status().bits, platform::PrinterStatus::kReady);
  std::string sent;
  for (int b = 0; b < 256; ++b) {
    sent += static_cast<char>(b);
    ASSERT_EQ(printer.Send(static_cast<std::uint8_t>(b)).bits, platform::PrinterStatus::kReady)
        << b;
  }
  EXPECT_EQ(pty.ReadAll(), sent);
  printer.Finish(platform::Ending::kNormal);
}

// Sends bytes into a device nobody reads until one is refused: the status
// that byte got, the bytes taken before it, and how long it took.
struct Refusal {
  platform::PrinterStatus status;
  std::size_t sent = 0;
  std::chrono::steady_clock::duration waited{};
};

Refusal SendUntilRefused(DevicePrinter& printer) {
  Refusal refusal;
  while (refusal.sent < (1u << 22)) {
    const auto start = std::chrono::steady_clock::now();
    refusal.status = printer.Send('x');
    refusal.waited = std::chrono::steady_clock::now() - start;
    if (refusal.status.bits != platform::PrinterStatus::kReady) break;
    ++refusal.sent;
  }
  return refusal;
}

TEST(DevicePrinter, ADeviceThatStopsTakingBytesTimesOutInsteadOfHanging) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const auto limit = std::chrono::milliseconds(300);
  DevicePrinter printer(pty.path(), limit);
  ASSERT_EQ(printer.Status().bits, platform::PrinterStatus::kReady);
  // Nobody reads the other end: the device's buffer fills, then a byte
  // makes no progress for the whole limit.
  const auto [status, sent, waited] = SendUntilRefused(printer);
  EXPECT_EQ(status.bits, platform::PrinterStatus::kTimeOut) << "after " << sent << " bytes";
  EXPECT_GT(sent, 0u);
  EXPECT_GE(waited, limit);
  EXPECT_LT(waited, limit * 10) << "the wait must end soon after the limit";
  EXPECT_EQ(printer.Problem(), pty.path() + ": no byte taken for 0.3 s");
}

int InterruptPending() { return SIGINT; }

TEST(DevicePrinter, APendingSignalEndsTheWaitForABusyDeviceAtOnce) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const auto limit = std::chrono::seconds(30);
  DevicePrinter printer(pty.path(), limit);
  printer.StopOnSignal(&InterruptPending);
  ASSERT_EQ(printer.Status().bits, platform::PrinterStatus::kReady);
  // Bytes the device takes still go out; the first one it will not take
  // fails at once rather than after the stall limit.
  const auto [status, sent, waited] = SendUntilRefused(printer);
  EXPECT_GT(sent, 0u);
  EXPECT_EQ(status.bits, platform::PrinterStatus::kIoError) << "after " << sent << " bytes";
  EXPECT_LT(waited, limit / 2);
}

TEST(DevicePrinter, ADeviceThatCannotBeOpenedIsOffLine) {
  DevicePrinter printer("/no/such/device");
  EXPECT_EQ(printer.Status().bits, 0);
  EXPECT_EQ(printer.Problem(), "/no/such/device: No such file or directory");
  EXPECT_EQ(printer.Send(0x1B).bits, platform::PrinterStatus::kIoError);
}

}  // namespace
}  // namespace quentaro::host
