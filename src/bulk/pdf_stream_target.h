// The pdf: printer target of a batch run. The bytes go through the ESC/P
// interpreter, and each label job's forms, once its form feed has come, go
// into one PDF that is streamed to disk (on sheets of labels when a sheet is
// given), so that hundreds of diskettes take no more memory than one. The
// document takes its name at the end of the run, with every finished job.
// The document is drawn by the documents module, opened with the target.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "escp/interpreter.h"
#include "host/printers/printer_target.h"
#include "render/document_module.h"
#include "render/sheet_layout.h"

namespace quentaro::bulk {

class PdfStreamTarget final : public host::PrinterTarget {
 public:
  // The target for FILE of pdf:FILE, or nothing with the errno in error;
  // when the documents module cannot be opened, error is 0 and why says so
  // (into *why when given).
  static std::unique_ptr<PdfStreamTarget> Open(const std::string& path, escp::PinCount pins,
                                               const std::optional<render::SheetLayout>& sheet,
                                               int& error, std::string* why = nullptr);

  platform::PrinterStatus Status() override;
  platform::PrinterStatus Send(std::uint8_t byte) override;
  // Normal: what is left of the stream becomes forms too. AfterError: the
  // job under way is left out. Either way the finished jobs are written.
  void Finish(platform::Ending ending) override;

  // The errno of the first failure to write the document, or 0.
  int error() const { return error_; }
  // What failed, for a message ("write: No space left on device").
  std::string error_text() const { return stream_->error_text(); }
  // True when the run made as many forms as a run may (the document keeps
  // the jobs finished before).
  bool form_limit_reached() const { return interpreter_.form_limit_reached(); }
  // The limit of labels, once the run has reached it; empty before.
  std::string Problem() const override;
  // True once Finish has put a document in place.
  bool written() const { return written_; }
  // Forms (labels) in the document so far.
  std::size_t forms() const { return stream_->forms(); }

 private:
  PdfStreamTarget(escp::PinCount pins, std::unique_ptr<render::ModulePdfStream> stream);
  // Moves the interpreter's finished forms into pending_; with job_done,
  // sends them on to the document.
  void Collect(bool job_done);

  escp::Interpreter interpreter_;
  std::unique_ptr<render::ModulePdfStream> stream_;
  std::vector<escp::Form> pending_;  // forms of the job under way
  int error_ = 0;
  bool written_ = false;
  bool finished_ = false;
};

}  // namespace quentaro::bulk
