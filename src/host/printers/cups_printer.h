// The CUPS printer: the labels go to a CUPS queue (or the default
// destination) through libcups, one job per label job. A raw queue (no
// driver) gets the ESC/P stream as it comes: the job opens with the first
// byte and is finished by the form feed that ends every label job (a form
// feed in the text, not a command's parameter), the bytes reaching the
// scheduler unchanged and in order, each label before the readiness test of
// the next one. A queue with a driver gets the label job rendered as a PDF
// on the driver's media that matches it (cups_media.h), drawn by the
// renderer the program hands over (cups_target.h). Every call to the
// scheduler is bounded by the time-out of the options and ends at once on a
// signal; what went wrong is kept, in CUPS' own words, for Problem().
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/printers/cups_target.h"
#include "host/printers/module_printer.h"
#include "host/printers/printer_target.h"
#include "host/process/module.h"

namespace quentaro::host {

class CupsPrinter : public PrinterTarget {
 public:
  explicit CupsPrinter(CupsOptions options);
  ~CupsPrinter() override;
  CupsPrinter(const CupsPrinter&) = delete;
  CupsPrinter& operator=(const CupsPrinter&) = delete;

  // Ready (0x90) when the scheduler answers and the queue exists, accepts
  // jobs and is not stopped; else off line (0x00).
  platform::PrinterStatus Status() override;
  // A job that cannot be made, rendered or sent: I/O error (0x08), for this
  // byte or the next one after a failed hand-over at Status(). A rendered
  // job past the run's limit of labels: out of paper (0x20).
  platform::PrinterStatus Send(std::uint8_t byte) override;
  // Normal: an open job is finished and printed. AfterError: it is cancelled.
  void Finish(platform::Ending ending) override;
  std::string Problem() const override { return problem_; }

 private:
  struct Job;
  struct Connection;
  // Whether the queue is ready; why not in problem_.
  bool AskQueue();
  // The form of this queue's jobs, asked once; false when it cannot be told.
  bool ChooseForm();
  bool StartRawJob();
  bool HandOver();
  bool EndRawJob();
  void CancelJob();
  // A rendered label job: drawn, then sent as one PDF job.
  platform::PrinterStatus SendRendered();
  bool SubmitPdf(const std::string& pdf, const std::string& media, const std::string& page_size);
  bool OpenRenderer();
  // A connection to the scheduler with the time-outs applied; null with the
  // reason in problem_.
  std::unique_ptr<Connection> Connect();
  // Why the last call on connection failed, in CUPS' words (or the time-out).
  std::string CallError(const Connection& connection) const;

  CupsOptions options_;
  std::string queue_;  // the queue's name once known (the default's too)
  std::unique_ptr<Connection> status_connection_;
  std::unique_ptr<Job> job_;
  std::vector<std::uint8_t> pending_;
  bool failed_ = false;
  bool out_of_paper_ = false;
  bool form_known_ = false;
  bool rendered_ = false;
  CupsRenderCalls renderer_{};
  bool renderer_open_ = false;
  std::string problem_;
};

// The entry points of the cups module (quentaro-cups.so), which holds the
// CUPS printer and libcups. The programs open it through the module at
// first use. 0, or kModuleOutOfMemory.
// The calls of the printer of options.
QUENTARO_MODULE_ENTRY int QuentaroOpenCupsPrinter(const CupsOptions& options,
                                                  ModuleTargetCalls& calls);
// Whether queue (empty: the default destination) is there: found 1 yes, 0
// no (why in why), -1 the scheduler cannot be asked now (why in why).
QUENTARO_MODULE_ENTRY int QuentaroCheckCupsQueue(const std::string& queue, int timeout_ms,
                                                 int& found, std::string& why);
inline constexpr const char* kCupsModule = "cups";
inline constexpr const char* kOpenCupsPrinterEntry = "QuentaroOpenCupsPrinter";
inline constexpr const char* kCheckCupsQueueEntry = "QuentaroCheckCupsQueue";

}  // namespace quentaro::host
