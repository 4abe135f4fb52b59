// The file printer: raw bytes appended to a regular file (created if
// missing), the way a printer port receives one job after another. Ready when
// the file can be opened for appending; no room is out of paper, any other
// failure an I/O error.
#pragma once

#include <string>

#include "host/printers/printer_target.h"

namespace quentaro::host {

class FilePrinter : public PrinterTarget {
 public:
  explicit FilePrinter(std::string path) : path_(std::move(path)) {}
  ~FilePrinter() override;

  platform::PrinterStatus Status() override;
  platform::PrinterStatus Send(std::uint8_t byte) override;
  platform::PrinterRun SendBytes(std::span<const std::uint8_t> bytes) override;
  void Finish(platform::Ending ending) override;
  std::string Problem() const override { return problem_; }

 private:
  // Opens for appending if not open; false when it cannot be opened.
  bool Open();
  void Close();
  // Notes why error_number stopped the file.
  void NoteProblem(int error_number);

  std::string path_;
  int fd_ = -1;
  std::string problem_;
};

// The status a failed write with this errno means for a printer.
platform::PrinterStatus StatusForWriteError(int error_number);

}  // namespace quentaro::host
