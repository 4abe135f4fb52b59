#include "host/printers/stdout_printer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/output/output_file.h"
#include "host/output/pipe_signal.h"
#include "host/output/stall.h"
#include "host/printers/file_printer.h"
#include "host/process/signals.h"

namespace quentaro::host {

namespace {

constexpr platform::PrinterStatus kReady{platform::PrinterStatus::kReady};
constexpr platform::PrinterStatus kOffLine{0};
// What Send keeps before it is written: a label job is about a kilobyte.
constexpr std::size_t kFlushBytes = 4096;

}  // namespace

bool StdoutPrinter::Open() {
  if (open_) return true;
  const OutputExamination examined = ExamineOutput(kStandardOutputSpec);
  if (!examined.place) {
    problem_ = examined.refusal;
    return false;
  }
  // A regular file (the shell's > out.prn) never stalls; anything else may.
  struct stat st {};
  may_stall_ = ::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode);
  const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  blocking_ = flags < 0 || (flags & O_NONBLOCK) == 0;
  open_ = true;
  return true;
}

platform::PrinterRun StdoutPrinter::Write(std::span<const std::uint8_t> bytes) {
  if (error_ != 0) return {0, StatusForWriteError(error_)};
  if (bytes.empty()) return {0, kReady};
  if (!Open()) {
    error_ = EIO;
    return {0, platform::PrinterStatus{platform::PrinterStatus::kIoError}};
  }
  // Standard output is shared with whoever started the tool, so it is not
  // made non-blocking here: one that blocks and may stall is written as
  // poll() allows.
  const WriteMode mode = may_stall_ && blocking_ ? WriteMode::kBlocking : WriteMode::kNonBlocking;
  PipeSignalHeld held;
  const WriteOutcome outcome =
      WriteAll(STDOUT_FILENO, bytes, StallLimit(), &PendingSignal, PollTrust::kTrusted, mode);
  if (outcome.error_number == 0) return {bytes.size(), kReady};
  if (outcome.error_number == EPIPE) held.Broke();
  error_ = outcome.error_number;
  problem_ = std::string("standard output: write: ") +
             (error_ == ETIMEDOUT ? StallText(StallLimit()) : std::strerror(error_));
  return {outcome.written, StatusForWriteError(error_)};
}

platform::PrinterStatus StdoutPrinter::Flush() {
  if (error_ != 0) return StatusForWriteError(error_);
  const platform::PrinterRun run = Write(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size()));
  // Once a write has failed nothing more is written: what is kept is dropped.
  pending_.clear();
  return run.status;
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

platform::PrinterRun StdoutPrinter::SendBytes(std::span<const std::uint8_t> bytes) {
  if (const platform::PrinterStatus kept = Flush(); kept.Failed()) return {0, kept};
  return Write(bytes);
}

// After an error too: what was sent of the label under way is delivered, as
// a printer port would have printed it, and as a file target keeps it.
void StdoutPrinter::Finish(platform::Ending) { Flush(); }

}  // namespace quentaro::host
