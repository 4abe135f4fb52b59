#include "host/printers/stdout_printer.h"

#include <cerrno>

#include "host/printers/file_printer.h"
#include "host/process/signals.h"

namespace quentaro::host {

namespace {

constexpr platform::PrinterStatus kReady{platform::PrinterStatus::kReady};
constexpr platform::PrinterStatus kOffLine{0};
// What is kept before it is written: a label job is about a kilobyte.
constexpr std::size_t kFlushBytes = 4096;

}  // namespace

bool StdoutPrinter::Open() {
  if (out_) return true;
  const OutputExamination examined = ExamineOutput(kStandardOutputSpec);
  if (!examined.place) {
    problem_ = examined.refusal;
    return false;
  }
  int error = 0;
  out_ = OutputFile::Create(kStandardOutputSpec, error);
  if (!out_) {
    problem_ = std::string("standard output: ") + CreateErrorText(kStandardOutputSpec, error);
    return false;
  }
  out_->StopOnSignal(&PendingSignal);
  return true;
}

platform::PrinterStatus StdoutPrinter::Flush() {
  if (error_ != 0) return StatusForWriteError(error_);
  if (pending_.empty()) return kReady;
  if (!Open()) {
    error_ = EIO;
    return platform::PrinterStatus{platform::PrinterStatus::kIoError};
  }
  if (const int error = out_->Write(pending_)) {
    error_ = error;
    problem_ = "standard output: " + out_->ErrorText();
    return StatusForWriteError(error);
  }
  pending_.clear();
  return kReady;
}

platform::PrinterStatus StdoutPrinter::Status() {
  if (error_ == 0 && !Open()) return kOffLine;
  return Flush();
}

platform::PrinterStatus StdoutPrinter::Send(std::uint8_t byte) {
  if (error_ != 0) return StatusForWriteError(error_);
  pending_.push_back(static_cast<char>(byte));
  return pending_.size() >= kFlushBytes ? Flush() : kReady;
}

// After an error too: what was sent of the label under way is delivered, as
// a printer port would have printed it, and as a file target keeps it.
void StdoutPrinter::Finish(platform::Ending) { Flush(); }

}  // namespace quentaro::host
