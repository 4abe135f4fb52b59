// The printer "-": the raw ESC/P stream on standard output, for a tool in a
// pipeline (quentaro-label -p - | lp -o raw). Standard output must not be a
// terminal: printer bytes are no text for a screen. A stream that takes no
// byte for the stall limit times out; a reader that has gone is a failure
// whose errno (EPIPE) the caller may ask for, to end as a filter does.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "host/printers/printer_target.h"

namespace quentaro::host {

// The printer name that stands for standard output.
inline constexpr const char* kStandardOutputSpec = "-";

class StdoutPrinter : public PrinterTarget {
 public:
  StdoutPrinter() = default;
  ~StdoutPrinter() override = default;

  // Ready while standard output takes bytes (and is no terminal); what was
  // sent before is written out first.
  platform::PrinterStatus Status() override;
  // A byte alone is kept until a few kilobytes are pending, the next
  // Status(), SendBytes() or Finish(), so that a label is a few writes
  // rather than a thousand.
  platform::PrinterStatus Send(std::uint8_t byte) override;
  // The run at once, after what Send kept: a failure is placed at the byte
  // that could not be written, by the count of those that were.
  platform::PrinterRun SendBytes(std::span<const std::uint8_t> bytes) override;
  void Finish(platform::Ending ending) override;
  std::string Problem() const override { return problem_; }

  // The errno of the first failure to write (EPIPE: the reader has gone;
  // ETIMEDOUT: it took nothing for the stall limit), or 0.
  int error() const { return error_; }

 private:
  // Looks at standard output once; false when it is refused.
  bool Open();
  // Writes bytes; how many went in, and the status that leaves.
  platform::PrinterRun Write(std::span<const std::uint8_t> bytes);
  // Writes what Send kept; the status that leaves.
  platform::PrinterStatus Flush();

  bool open_ = false;
  bool may_stall_ = false;  // a pipe, a FIFO, a device: may stop taking bytes
  bool blocking_ = true;    // its writes block (as the shell made it)
  std::string pending_;
  int error_ = 0;
  std::string problem_;
};

}  // namespace quentaro::host
