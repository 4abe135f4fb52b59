#include "render/document_module.h"

#include <utility>

#include "host/process/signals.h"
#include "render/document_target.h"

namespace quentaro::render {

std::unique_ptr<host::ModulePrinter> OpenModuleDocumentPrinter(const std::string& spec,
                                                               DocumentOptions options) {
  // The module holds its own copy of the signal state; the program's is
  // the one its handlers set.
  options.stop_signal = &host::PendingSignal;
  return std::make_unique<host::ModulePrinter>(
      [spec, options = std::move(options)](std::string& error) {
        auto open = reinterpret_cast<decltype(&QuentaroOpenDocumentPrinter)>(
            host::LoadModuleFunction(kDocumentsModule, kOpenDocumentPrinterEntry, error));
        if (!open) {
          error = "cannot open its module: " + error;
          return std::unique_ptr<host::PrinterTarget>();
        }
        host::ModuleTargetCalls calls;
        if (host::CheckModuleResult(open(spec, options, calls)) != 0) {
          // The file's place changed since start-up (a folder made there).
          error = CheckDocumentSpec(spec).value_or("'" + spec + "' is not a document");
          return std::unique_ptr<host::PrinterTarget>();
        }
        return host::TargetFromModule(calls);
      });
}

int OpenModuleCupsRenderer(const void* context, host::CupsRenderCalls& calls, std::string& error) {
  auto open = reinterpret_cast<decltype(&QuentaroOpenCupsRenderer)>(
      host::LoadModuleFunction(kDocumentsModule, kOpenCupsRendererEntry, error));
  if (!open) {
    error = "cannot open the documents module: " + error;
    return 1;
  }
  return host::CheckModuleResult(open(*static_cast<const DocumentOptions*>(context), calls));
}

namespace {

// A cups: target and the options its renderer is made for, which must
// live as long as it does.
class CupsTargetWithOptions : public host::PrinterTarget {
 public:
  CupsTargetWithOptions(const std::string& queue, host::CupsForm form,
                        std::unique_ptr<DocumentOptions> options,
                        host::CupsRendererOpener open_renderer)
      : options_(std::move(options)) {
    host::CupsOptions cups;
    cups.queue = queue;
    cups.form = form;
    cups.open_renderer = open_renderer;
    cups.renderer_context = options_.get();
    cups.stop_signal = options_->stop_signal;
    target_ = host::OpenCupsTarget(std::move(cups));
  }
  platform::PrinterStatus Status() override { return target_->Status(); }
  platform::PrinterStatus Send(std::uint8_t byte) override { return target_->Send(byte); }
  void Finish(platform::Ending ending) override { target_->Finish(ending); }
  std::string Problem() const override { return target_->Problem(); }

 private:
  std::unique_ptr<DocumentOptions> options_;
  std::unique_ptr<host::PrinterTarget> target_;
};

}  // namespace

std::unique_ptr<host::PrinterTarget> OpenCupsPrinter(const std::string& spec, host::CupsForm form,
                                                     DocumentOptions options,
                                                     host::CupsRendererOpener open_renderer) {
  std::string queue;
  host::IsCupsSpec(spec, &queue);
  return std::make_unique<CupsTargetWithOptions>(
      queue, form, std::make_unique<DocumentOptions>(std::move(options)), open_renderer);
}

SheetLookup FindModuleSheetLayout(const std::string& name, LabelForm form,
                                  std::optional<std::string>& warning) {
  SheetLookup lookup;
  std::string error;
  auto find = reinterpret_cast<decltype(&QuentaroFindSheetLayout)>(
      host::LoadModuleFunction(kDocumentsModule, kFindSheetLayoutEntry, error));
  if (!find) {
    lookup.error = "cannot load the label sheets: " + error;
    return lookup;
  }
  host::CheckModuleResult(find(name, form, lookup, warning));
  return lookup;
}

SheetLookup ModuleSingleLabelSheet(const std::string& name, double width_in, double height_in,
                                   LabelForm form, std::optional<std::string>& warning) {
  SheetLookup lookup;
  std::string error;
  auto make = reinterpret_cast<decltype(&QuentaroSingleLabelSheet)>(
      host::LoadModuleFunction(kDocumentsModule, kSingleLabelSheetEntry, error));
  if (!make) {
    lookup.error = "cannot open the documents module: " + error;
    return lookup;
  }
  host::CheckModuleResult(make(name, width_in, height_in, form, lookup, warning));
  return lookup;
}

SheetListing ListModuleSheets(const std::optional<std::string>& word, LabelForm form) {
  SheetListing listing;
  std::string error;
  auto list = reinterpret_cast<decltype(&QuentaroListSheets)>(
      host::LoadModuleFunction(kDocumentsModule, kListSheetsEntry, error));
  if (!list) {
    listing.error = "cannot load the label sheets: " + error;
    return listing;
  }
  host::CheckModuleResult(list(word, form, listing));
  return listing;
}

std::unique_ptr<ModulePdfStream> ModulePdfStream::Open(const std::string& path,
                                                       const std::optional<SheetLayout>& sheet,
                                                       int& error, std::string& why) {
  error = 0;
  auto open = reinterpret_cast<decltype(&QuentaroOpenPdfStream)>(
      host::LoadModuleFunction(kDocumentsModule, kOpenPdfStreamEntry, why));
  if (!open) {
    why = "cannot open its module: " + why;
    return nullptr;
  }
  PdfStreamCalls calls;
  if (host::CheckModuleResult(open(path, sheet, calls, error)) != 0) return nullptr;
  return std::unique_ptr<ModulePdfStream>(new ModulePdfStream(calls));
}

ModulePdfStream::~ModulePdfStream() { calls_.destroy(calls_.stream); }

int ModulePdfStream::Add(const escp::Form& form) {
  return host::CheckModuleResult(calls_.add(calls_.stream, form));
}

int ModulePdfStream::Finish() { return host::CheckModuleResult(calls_.finish(calls_.stream)); }

std::size_t ModulePdfStream::forms() const { return calls_.forms(calls_.stream); }

std::string ModulePdfStream::error_text() const {
  std::string text;
  host::CheckModuleResult(calls_.error_text(calls_.stream, text));
  return text;
}

}  // namespace quentaro::render
