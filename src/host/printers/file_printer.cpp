#include "host/printers/file_printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
  return SendBytes(std::span<const std::uint8_t>(&byte, 1)).status;
}

platform::PrinterRun FilePrinter::SendBytes(std::span<const std::uint8_t> bytes) {
  // The run in as few writes as the file takes; a failure is still placed
  // at the byte that could not be written, by the count of those that were.
  if (!Open()) {
    NoteProblem(errno);
    return {0, platform::PrinterStatus{platform::PrinterStatus::kIoError}};
  }
  // Should the path have become a FIFO whose reader is slow, it is waited
  // for as any stream, up to the stall limit.
  const WriteOutcome outcome = WriteAll(fd_, bytes, StallLimit(), &PendingSignal);
  if (outcome.error_number == 0) return {bytes.size(), kReady};
  // A signal that ends the program cut the wait short: no problem of the file's.
  if (outcome.error_number != EINTR) NoteProblem(outcome.error_number);
  return {outcome.written, StatusForWriteError(outcome.error_number)};
}

void FilePrinter::Finish(platform::Ending) { Close(); }

}  // namespace quentaro::host
