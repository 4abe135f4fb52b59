// The CUPS printer: the labels go to a CUPS queue (or the default
// destination) through libcups, one raw job per label job. The job opens
// with the first byte and is finished by the form feed that ends every label
// job (a form feed in the text, not a command's parameter); the bytes reach
// the scheduler unchanged and in order, each label before the readiness test
// of the next one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/printers/module_printer.h"
#include "host/printers/printer_target.h"
#include "host/process/module.h"

namespace quentaro::host {

class CupsPrinter : public PrinterTarget {
 public:
  // queue empty: the default destination.
  explicit CupsPrinter(std::string queue);
  ~CupsPrinter() override;

  // Ready (0x90) when the queue exists, accepts jobs and is not stopped;
  // else off line (0x00).
  platform::PrinterStatus Status() override;
  // A job that cannot be created or sent: I/O error (0x08), for this byte or
  // the next one after a failed hand-over at Status().
  platform::PrinterStatus Send(std::uint8_t byte) override;
  // Normal: an open job is finished and printed. AfterError: it is cancelled.
  void Finish(platform::Ending ending) override;

 private:
  struct Job;
  bool StartJob();
  bool HandOver();
  bool EndJob();
  void CancelJob();

  std::string queue_;
  std::unique_ptr<Job> job_;
  std::vector<std::uint8_t> pending_;
  bool failed_ = false;
};

// The entry point of the cups module (quentaro-cups.so), which holds the
// CUPS printer and libcups: the calls of the printer of queue (empty: the
// default destination). 0, or kModuleOutOfMemory. The programs open it
// through the module at first use.
QUENTARO_MODULE_ENTRY int QuentaroOpenCupsPrinter(const std::string& queue,
                                                  ModuleTargetCalls& calls);
inline constexpr const char* kCupsModule = "cups";
inline constexpr const char* kOpenCupsPrinterEntry = "QuentaroOpenCupsPrinter";

}  // namespace quentaro::host
