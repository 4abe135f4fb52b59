#include "render/document_printer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "platform/file_printer.h"
#include "platform/output_file.h"

namespace quentaro::render {

namespace {

using platform::PrinterStatus;

constexpr PrinterStatus kReady{PrinterStatus::kReady};
// Not selected: what a printer that is switched off line answers.
constexpr PrinterStatus kOffLine{0};

struct Prefix {
  std::string_view text;
  DocumentFormat format;
};
constexpr std::array<Prefix, 3> kPrefixes = {{
    {"pdf:", DocumentFormat::kPdf},
    {"png:", DocumentFormat::kPng},
    {"svg:", DocumentFormat::kSvg},
}};

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool IsDocumentSpec(const std::string& spec) { return ParseDocumentSpec(spec).has_value(); }

std::optional<DocumentSpec> ParseDocumentSpec(const std::string& spec) {
  for (const auto& prefix : kPrefixes) {
    if (spec.starts_with(prefix.text)) {
      return DocumentSpec{prefix.format, spec.substr(prefix.text.size())};
    }
  }
  return std::nullopt;
}

std::optional<std::string> CheckDocumentSpec(const std::string& spec) {
  const auto parsed = ParseDocumentSpec(spec);
  if (!parsed) return "'" + spec + "' is not pdf:FILE, png:FILE or svg:FILE";
  const std::string kind = spec.substr(0, 4);
  if (parsed->path.empty()) return kind + " needs a file name (" + kind + "FILE)";
  if (parsed->path.back() == '/') return parsed->path + " names a folder, not a file";
  // A folder, a socket or a block device is refused; a folder that is
  // missing or closed now shows as a printer that is not ready, as for a
  // file target.
  return platform::CheckOutputPath(parsed->path);
}

std::unique_ptr<platform::PrinterTarget> OpenDocumentPrinter(const std::string& spec,
                                                             const DocumentOptions& options) {
  if (CheckDocumentSpec(spec)) return nullptr;
  return std::make_unique<DocumentPrinter>(*ParseDocumentSpec(spec), options);
}

DocumentPrinter::DocumentPrinter(DocumentSpec spec, const DocumentOptions& options)
    : spec_(std::move(spec)), options_(options), interpreter_(options.pins) {}

PrinterStatus DocumentPrinter::Status() {
  if (interpreter_.form_limit_reached()) return PrinterStatus{PrinterStatus::kOutOfPaper};
  // Ready when the document can be put in place: the name is free, a file
  // or a stream, and a file's folder takes new files.
  const auto place = platform::ExamineOutput(spec_.path).place;
  if (!place) return kOffLine;
  if (place->kind == platform::OutputKind::kFile &&
      ::access(FolderOf(place->path).c_str(), W_OK | X_OK) != 0) {
    return kOffLine;
  }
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
  if (ending == platform::Ending::AfterError) return;
  interpreter_.Finish();
  Collect();
  Write();
}

void DocumentPrinter::Collect() {
  for (auto& form : interpreter_.TakeForms()) forms_.push_back(std::move(form));
}

PrinterStatus DocumentPrinter::Write() {
  if (spec_.format == DocumentFormat::kPdf) {
    if (forms_.size() == forms_written_) return kReady;
    if (const int error = WriteDocument(spec_.format, spec_.path, forms_, 1, options_)) {
      return platform::StatusForWriteError(error);
    }
    forms_written_ = forms_.size();
    return kReady;
  }
  if (forms_.empty()) return kReady;
  const int first_number = static_cast<int>(forms_written_) + 1;
  if (const int error = WriteDocument(spec_.format, spec_.path, forms_, first_number, options_)) {
    // The files before the failed one may be on disk already; writing them
    // again at the next attempt does no harm.
    return platform::StatusForWriteError(error);
  }
  forms_written_ += forms_.size();
  forms_.clear();
  return kReady;
}

}  // namespace quentaro::render
