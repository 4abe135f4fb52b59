#include "host/printers/device_printer.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/printers/file_printer.h"

namespace quentaro::host {

namespace {

// The character-device major of the usblp driver (USB printer class).
constexpr unsigned kUsbPrinterMajor = 180;
constexpr platform::PrinterStatus kReady{platform::PrinterStatus::kReady};
constexpr platform::PrinterStatus kOffLine{0};

// What the device's own status says, for a message.
std::string DeviceStatusText(platform::PrinterStatus status) {
  if (status.OutOfPaper()) return "the printer reports no paper";
  if (status.IoError()) return "the printer reports an error";
  if ((status.bits & platform::PrinterStatus::kSelected) == 0) return "the printer is off line";
  return "the printer is busy";
}

}  // namespace

platform::PrinterStatus PcStatusFromLp(int raw, LpStatusKind kind) {
  const auto s = static_cast<std::uint8_t>(raw & 0xFF);
  if (kind == LpStatusKind::kParallel) {
    // The BIOS keeps the top five lines of the status register and flips
    // acknowledge and error, which are active low on the port.
    return platform::PrinterStatus{static_cast<std::uint8_t>((s & 0xF8) ^ 0x48)};
  }
  // The USB status has paper empty, selected and not-error only; a USB
  // printer has no busy line, so "not busy" is always given.
  return platform::PrinterStatus{static_cast<std::uint8_t>(platform::PrinterStatus::kNotBusy |
                                                           (s & 0x20) | (s & 0x10) | (~s & 0x08))};
}

DevicePrinter::~DevicePrinter() { Close(); }

bool DevicePrinter::Open() {
  if (fd_ >= 0) return true;
  // Non-blocking, so that no write can hang the program: waits go through
  // poll() with a time limit instead.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) return false;
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == kUsbPrinterMajor) {
    kind_ = LpStatusKind::kUsb;
  } else {
    kind_ = LpStatusKind::kParallel;
  }
  return true;
}

void DevicePrinter::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void DevicePrinter::NoteProblem(int error_number) {
  NoteProblem(error_number == ETIMEDOUT ? StallText(stall_limit_)
                                        : std::string(std::strerror(error_number)));
}

std::optional<platform::PrinterStatus> DevicePrinter::DeviceStatus() {
  int raw = 0;
  if (::ioctl(fd_, LPGETSTATUS, &raw) == 0) return PcStatusFromLp(raw, kind_);
  if (errno == ENOTTY || errno == EINVAL) return std::nullopt;
  // The device is there but does not answer (unplugged, gone): off line.
  return kOffLine;
}

platform::PrinterStatus DevicePrinter::Status() {
  if (!Open()) {
    NoteProblem(errno);
    return kOffLine;
  }
  const std::optional<platform::PrinterStatus> status = DeviceStatus();
  problem_.clear();
  if (!status) return kReady;
  if (status->bits == 0) {
    NoteProblem("the device does not answer");
    Close();  // a device that went away is opened anew next time
  } else if (!status->Ready()) {
    NoteProblem(DeviceStatusText(*status));
  }
  return *status;
}

platform::PrinterStatus DevicePrinter::Send(std::uint8_t byte) {
  if (!Open()) {
    NoteProblem(errno);
    return platform::PrinterStatus{platform::PrinterStatus::kIoError};
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (;;) {
    const ssize_t n = ::write(fd_, &byte, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      const int write_error = errno;
      // The device's own paper-out and error bits say more than errno.
      if (const auto status = DeviceStatus()) {
        if (status->OutOfPaper() || status->IoError()) NoteProblem(DeviceStatusText(*status));
        if (status->OutOfPaper())
          return platform::PrinterStatus{platform::PrinterStatus::kOutOfPaper};
        if (status->IoError()) return platform::PrinterStatus{platform::PrinterStatus::kIoError};
      }
      NoteProblem(write_error);
      return StatusForWriteError(write_error);
    }
    // Busy: wait until the device takes bytes again, but never for ever,
    // and not at all once Ctrl-C or the like is to end the program. Some
    // drivers (the parallel lp) have no poll and answer "writable" at once.
    switch (WaitForRoom(fd_, start, stall_limit_, stop_signal_, PollTrust::kMayLie)) {
      case RoomWait::kRoom:
        break;
      case RoomWait::kStopped:
        return StatusForWriteError(EINTR);
      case RoomWait::kStalled:
        NoteProblem(ETIMEDOUT);
        return platform::PrinterStatus{platform::PrinterStatus::kTimeOut};
    }
  }
  if (const auto status = DeviceStatus()) {
    // Only the failure bits matter after a byte; busy is normal while printing.
    const auto failure = static_cast<std::uint8_t>(
        status->bits & (platform::PrinterStatus::kOutOfPaper | platform::PrinterStatus::kIoError));
    if (failure != 0) {
      NoteProblem(DeviceStatusText(platform::PrinterStatus{failure}));
      return platform::PrinterStatus{failure};
    }
  }
  return kReady;
}

platform::PrinterRun DevicePrinter::SendBytes(std::span<const std::uint8_t> bytes) {
  if (!Open()) {
    NoteProblem(errno);
    return {0, platform::PrinterStatus{platform::PrinterStatus::kIoError}};
  }
  // A device that tells its status is asked after every byte, so that paper
  // running out is placed at its byte; one that cannot tell is written like
  // a file, the run at once.
  if (DeviceStatus()) return PrinterTarget::SendBytes(bytes);
  const WriteOutcome outcome = WriteAll(fd_, bytes, stall_limit_, stop_signal_, PollTrust::kMayLie);
  if (outcome.error_number == 0) return {bytes.size(), kReady};
  if (outcome.error_number != EINTR) NoteProblem(outcome.error_number);
  return {outcome.written, StatusForWriteError(outcome.error_number)};
}

void DevicePrinter::Finish(platform::Ending) { Close(); }

}  // namespace quentaro::host
