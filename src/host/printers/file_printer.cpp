#include "host/printers/file_printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "host/output/stall.h"
#include "host/process/signals.h"

namespace quentaro::host {

namespace {
constexpr platform::PrinterStatus kReady{platform::PrinterStatus::kReady};
// Not selected: what a printer that is switched off line answers.
constexpr platform::PrinterStatus kOffLine{0};
}  // namespace

platform::PrinterStatus StatusForWriteError(int error_number) {
  if (error_number == ENOSPC || error_number == EDQUOT) {
    return platform::PrinterStatus{platform::PrinterStatus::kOutOfPaper};
  }
  // A stream that took no byte for the stall limit (host/output/stall.h).
  if (error_number == ETIMEDOUT) return platform::PrinterStatus{platform::PrinterStatus::kTimeOut};
  return platform::PrinterStatus{platform::PrinterStatus::kIoError};
}

FilePrinter::~FilePrinter() { Close(); }

bool FilePrinter::Open() {
  if (fd_ >= 0) return true;
  // O_NONBLOCK: should the path have become a pipe meanwhile, opening it
  // without a reader fails at once instead of hanging the program.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
               0644);
  return fd_ >= 0;
}

void FilePrinter::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void FilePrinter::NoteProblem(int error_number) {
  problem_ = path_ + ": " +
             (error_number == ETIMEDOUT ? StallText(StallLimit())
                                        : std::string(std::strerror(error_number)));
}

platform::PrinterStatus FilePrinter::Status() {
  // Opened anew at every test, so a file that went away is created again and
  // a folder that became unwritable shows as a printer off line.
  Close();
  if (!Open()) {
    NoteProblem(errno);
    return kOffLine;
  }
  problem_.clear();
  return kReady;
}

platform::PrinterStatus FilePrinter::Send(std::uint8_t byte) {
  // One write a byte: a label is about a thousand bytes, and a failure is
  // then reported for exactly the byte that could not be written.
  if (!Open()) {
    NoteProblem(errno);
    return platform::PrinterStatus{platform::PrinterStatus::kIoError};
  }
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const ssize_t n = ::write(fd_, &byte, 1);
    if (n == 1) return kReady;
    if (n < 0 && errno == EINTR) continue;
    // The path became a FIFO whose reader is slow: wait for it as for any
    // stream, up to the stall limit.
    if (n < 0 && errno == EAGAIN) {
      switch (WaitForRoom(fd_, start, StallLimit(), &PendingSignal)) {
        case RoomWait::kRoom:
          continue;
        case RoomWait::kStopped:
          return StatusForWriteError(EINTR);
        case RoomWait::kStalled:
          NoteProblem(ETIMEDOUT);
          return StatusForWriteError(ETIMEDOUT);
      }
    }
    const int error_number = n < 0 ? errno : EIO;
    NoteProblem(error_number);
    return StatusForWriteError(error_number);
  }
}

void FilePrinter::Finish(platform::Ending) { Close(); }

}  // namespace quentaro::host
