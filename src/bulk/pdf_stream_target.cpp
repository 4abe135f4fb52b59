/*
 * Turns printer bytes into PDF pages and passes them to a stream job by job. Send feeds each byte
 * to the interpreter, and Collect holds the resulting forms until a form feed ends the job. The
 * first write error stays in error_, stops further stream calls and decides what Status reports.
 * Finish closes the run once; later calls do nothing.
 */
#include "bulk/pdf_stream_target.h"

#include "host/printers/file_printer.h"

namespace quentaro::bulk {

namespace {

constexpr platform::PrinterStatus kReady{platform::PrinterStatus::kReady};

}  // namespace

std::unique_ptr<PdfStreamTarget> PdfStreamTarget::Open(
    const std::string& path, escp::PinCount pins, const std::optional<render::SheetLayout>& sheet,
    int& error, std::string* why) {
  std::string module_error;
  auto stream = render::ModulePdfStream::Open(path, sheet, error, module_error);
  if (!stream) {
    if (why != nullptr) *why = module_error;
    return nullptr;
  }
  return std::unique_ptr<PdfStreamTarget>(new PdfStreamTarget(pins, std::move(stream)));
}

PdfStreamTarget::PdfStreamTarget(escp::PinCount pins,
                                 std::unique_ptr<render::ModulePdfStream> stream)
    : interpreter_(pins), stream_(std::move(stream)) {}

platform::PrinterStatus PdfStreamTarget::Status() {
  if (error_ != 0) return host::StatusForWriteError(error_);
  // The paper of the run is used up.
  if (interpreter_.form_limit_reached())
    return platform::PrinterStatus{platform::PrinterStatus::kOutOfPaper};
  return kReady;
}

std::string PdfStreamTarget::Problem() const {
  return interpreter_.form_limit_reached() ? escp::FormLimitText(interpreter_.max_forms())
                                           : std::string();
}

platform::PrinterStatus PdfStreamTarget::Send(std::uint8_t byte) {
  // The interpreter's count decides, not the byte's value, which in ESC/P can equally be graphics
  // data.
  const auto form_feeds = interpreter_.form_feeds();
  interpreter_.Feed(byte);
  Collect(interpreter_.form_feeds() != form_feeds);
  return Status();
}

void PdfStreamTarget::Collect(bool job_done) {
  // If two forms wait when a form feed brings a third, all three go out in order.
  for (auto& form : interpreter_.TakeForms()) pending_.push_back(std::move(form));
  if (!job_done) return;
  for (const escp::Form& form : pending_) {
    if (error_ == 0) error_ = stream_->Add(form);
  }
  pending_.clear();
}

void PdfStreamTarget::Finish(platform::Ending ending) {
  if (finished_) return;
  finished_ = true;
  // Any other ending drops the waiting forms and whatever the interpreter still holds, yet the
  // stream is still finished with the jobs already added.
  if (ending == platform::Ending::kNormal) {
    interpreter_.Finish();
    Collect(true);
  }
  pending_.clear();
  if (error_ == 0) error_ = stream_->Finish();
  // A run without forms leaves this false even when nothing failed.
  written_ = error_ == 0 && stream_->forms() > 0;
}

}  // namespace quentaro::bulk
