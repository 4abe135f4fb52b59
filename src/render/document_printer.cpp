#include "render/document_printer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/output/output_file.h"
#include "host/printers/file_printer.h"
#include "render/label_layout.h"
#include "render/private/cell_font.h"

namespace quentaro::render {

namespace {

using platform::PrinterStatus;

constexpr PrinterStatus kReady{PrinterStatus::kReady};
// Not selected: what a printer that is switched off line answers.
constexpr PrinterStatus kOffLine{0};
constexpr const char* kRenderFailed = "cairo cannot render the labels";

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::unique_ptr<host::PrinterTarget> OpenDocumentPrinter(const std::string& spec,
                                                         const DocumentOptions& options) {
  if (CheckDocumentSpec(spec)) return nullptr;
  return std::make_unique<DocumentPrinter>(*ParseDocumentSpec(spec), options);
}

DocumentPrinter::DocumentPrinter(DocumentSpec spec, const DocumentOptions& options)
    : spec_(std::move(spec)), options_(options), interpreter_(options.pins, options.max_forms) {
  // The fonts are read with the printer, not at its first page: quentaro
  // makes the printer while the user is still on the way to a label job,
  // so that the first job costs no more than a later one.
  CellFont::Default();
  CellFont::Bold();
}

PrinterStatus DocumentPrinter::Status() {
  if (interpreter_.form_limit_reached()) {
    problem_ = escp::FormLimitText(interpreter_.max_forms());
    return PrinterStatus{PrinterStatus::kOutOfPaper};
  }
  // Ready when the document can be put in place: the name is free, a file
  // or a stream, and a file's folder takes new files.
  const host::OutputExamination examined = host::ExamineOutput(spec_.path);
  const auto& place = examined.place;
  if (!place) {
    problem_ = examined.refusal;
    return kOffLine;
  }
  if (place->kind == host::OutputKind::kStream && !file_) {
    // A device, a FIFO or standard output is opened once and kept for the
    // run (a FIFO's reader would see the end at every close); a FIFO that
    // nobody reads yet is a printer off line.
    int error = 0;
    file_ = CreateFile(error);
    if (!file_) {
      problem_ = spec_.path + ": " + host::CreateErrorText(spec_.path, error);
      return kOffLine;
    }
  }
  if (place->kind == host::OutputKind::kFile) {
    const std::string folder = FolderOf(place->path);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
      problem_ = folder + ": " + std::strerror(errno);
      return kOffLine;
    }
  }
  problem_.clear();
  return kReady;
}

PrinterStatus DocumentPrinter::Send(std::uint8_t byte) {
  const auto form_feeds = interpreter_.form_feeds();
  interpreter_.Feed(byte);
  Collect();
  // A form feed ends a label job: the document is written now, whole.
  if (interpreter_.form_feeds() != form_feeds) return Write();
  if (interpreter_.form_limit_reached()) {
    // The run's paper is used up: what was printed stays in the document.
    const PrinterStatus written = Write();
    return written.Ready() ? PrinterStatus{PrinterStatus::kOutOfPaper} : written;
  }
  return kReady;
}

void DocumentPrinter::Finish(platform::Ending ending) {
  // After a run-time error the job under way is abandoned, as a printer
  // would never get the rest of it.
  if (ending == platform::Ending::kAfterError) return;
  interpreter_.Finish();
  Collect();
  Write();
}

std::unique_ptr<host::OutputFile> DocumentPrinter::CreateFile(int& error) const {
  auto file = host::OutputFile::Create(spec_.path, error);
  if (file) file->StopOnSignal(options_.stop_signal);
  return file;
}

void DocumentPrinter::Collect() {
  for (auto& form : interpreter_.TakeForms()) forms_.push_back(std::move(form));
}

PrinterStatus DocumentPrinter::Failed(int error, std::string why) {
  problem_ = std::move(why);
  return host::StatusForWriteError(error);
}

int DocumentPrinter::Put(std::string_view bytes, bool new_document) {
  // A stream held open takes every document of the run.
  if (file_ && file_->kind() == host::OutputKind::kStream) {
    const int error = file_->Append(bytes);
    if (error != 0) problem_ = file_->path() + ": " + file_->ErrorText();
    return error;
  }
  if (file_ && !new_document) {
    const int error = file_->Append(bytes);
    // The file was removed or replaced meanwhile: a new one.
    if (error != ESTALE) {
      if (error != 0) problem_ = file_->path() + ": " + file_->ErrorText();
      return error;
    }
  }
  file_.reset();
  int error = 0;
  auto file = CreateFile(error);
  if (!file) {
    problem_ = spec_.path + ": " + host::CreateErrorText(spec_.path, error);
    return error;
  }
  if (file->Write(bytes) != 0 || file->Commit() != 0) {
    problem_ = file->path() + ": " + file->ErrorText();
    return file->error();
  }
  file_ = std::move(file);
  return 0;
}

PrinterStatus DocumentPrinter::WritePdf() {
  if (forms_.empty()) return kReady;
  // On sheets the last sheet of the document may have room left: it is drawn
  // again with the new labels on it and takes the place of the one before.
  std::vector<escp::Form> forms;
  if (options_.sheet) forms = sheet_forms_;
  forms.insert(forms.end(), forms_.begin(), forms_.end());
  const std::size_t replaced = sheet_forms_.empty() ? 0 : 1;
  const auto pdf = options_.sheet ? RenderSheetPdf(forms, *options_.sheet,
                                                   {sheet_labels_before_, sheet_from_label_})
                                  : RenderPdf(forms);
  if (!pdf) return Failed(EIO, kRenderFailed);

  bool fresh = revisions_.empty() || !file_;
  std::optional<std::string> bytes;
  if (!fresh) {
    bytes = revisions_.Update(*pdf, replaced);
    if (!bytes) return Failed(EIO, kRenderFailed);
    const int error = file_->Append(*bytes);
    if (error == ESTALE) {
      fresh = true;
    } else if (error != 0) {
      return Failed(error, file_->path() + ": " + file_->ErrorText());
    }
  }
  if (fresh) {
    // The first job of the run, or a document that was taken away: a new
    // document, put in place whole (only the labels still held: the ones
    // before are in the document that was there).
    if (file_ && file_->kind() == host::OutputKind::kFile) file_.reset();
    revisions_.Reset();
    bytes = revisions_.Update(*pdf);
    if (!bytes) return Failed(EIO, kRenderFailed);
    if (const int error = Put(*bytes, true)) return host::StatusForWriteError(error);
  }
  revisions_.Accept();
  if (options_.sheet) KeepOpenSheet(forms);
  forms_.clear();
  return kReady;
}

void DocumentPrinter::KeepOpenSheet(const std::vector<escp::Form>& forms) {
  const SheetLayout& sheet = *options_.sheet;
  const std::size_t per_sheet = sheet.origins.size();
  const std::vector<std::size_t> counts = LabelsOfJobs(forms, sheet);
  std::size_t end = sheet_labels_before_;
  for (const std::size_t count : counts) end += count;
  const std::size_t end_position = sheet.skip + end;
  if (per_sheet == 0 || end_position % per_sheet == 0) {
    sheet_forms_.clear();
    sheet_labels_before_ = end;
    sheet_from_label_ = end;
    return;
  }
  // The last sheet has room left: the jobs with labels on it are kept, to
  // be drawn on it again with the next job's labels.
  const std::size_t open_position = end_position / per_sheet * per_sheet;
  const std::size_t open_label = open_position > sheet.skip ? open_position - sheet.skip : 0;
  const std::vector<FormGroup> groups = GroupLabelJobs(forms);
  std::size_t before = sheet_labels_before_;
  std::size_t first_form = forms.size();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (before + counts[g] > open_label) {
      first_form = groups[g].first;
      break;
    }
    before += counts[g];
  }
  sheet_forms_.assign(forms.begin() + static_cast<std::ptrdiff_t>(first_form), forms.end());
  sheet_labels_before_ = before;
  sheet_from_label_ = open_label;
}

PrinterStatus DocumentPrinter::Write() {
  if (spec_.format == DocumentFormat::kPdf) return WritePdf();
  if (forms_.empty()) return kReady;
  const auto place = host::ExamineOutput(spec_.path).place;
  if (place && place->kind == host::OutputKind::kStream) {
    // A device, a FIFO or standard output: every form into it, one after
    // another, kept open for the run.
    for (const escp::Form& form : forms_) {
      const auto bytes = spec_.format == DocumentFormat::kPng ? RenderPng(form, options_.png_dpi)
                                                              : RenderSvg(form);
      if (!bytes) return Failed(EIO, kRenderFailed);
      if (const int error = Put(*bytes, false)) return host::StatusForWriteError(error);
    }
    forms_written_ += forms_.size();
    forms_.clear();
    return kReady;
  }
  const int first_number = static_cast<int>(forms_written_) + 1;
  std::string why;
  if (const int error =
          WriteDocument(spec_.format, spec_.path, forms_, first_number, options_, &why)) {
    // The files before the failed one may be on disk already; writing them
    // again at the next attempt does no harm.
    return Failed(error, why);
  }
  forms_written_ += forms_.size();
  forms_.clear();
  return kReady;
}

}  // namespace quentaro::render
