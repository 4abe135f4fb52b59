#include "render/document_module.h"

#include <utility>

#include "platform/linux/signals.h"
#include "render/document_target.h"

namespace quentaro::render {

std::unique_ptr<platform::ModulePrinter> OpenModuleDocumentPrinter(const std::string& spec,
                                                                   DocumentOptions options) {
  // The module holds its own copy of the signal state; the program's is
  // the one its handlers set.
  options.stop_signal = &platform::PendingSignal;
  return std::make_unique<platform::ModulePrinter>(
      [spec, options = std::move(options)](std::string& error) {
        auto open = reinterpret_cast<decltype(&QuentaroOpenDocumentPrinter)>(
            platform::LoadModuleFunction(kDocumentsModule, kOpenDocumentPrinterEntry, error));
        if (!open) {
          error = "cannot open its module: " + error;
          return std::unique_ptr<platform::PrinterTarget>();
        }
        platform::ModuleTargetCalls calls;
        if (platform::CheckModuleResult(open(spec, options, calls)) != 0) {
          // The file's place changed since start-up (a folder made there).
          error = CheckDocumentSpec(spec).value_or("'" + spec + "' is not a document");
          return std::unique_ptr<platform::PrinterTarget>();
        }
        return platform::TargetFromModule(calls);
      });
}

SheetLookup FindModuleSheetLayout(const std::string& name, std::optional<std::string>& warning) {
  SheetLookup lookup;
  std::string error;
  auto find = reinterpret_cast<decltype(&QuentaroFindSheetLayout)>(
      platform::LoadModuleFunction(kDocumentsModule, kFindSheetLayoutEntry, error));
  if (!find) {
    lookup.error = "cannot load the label sheets: " + error;
    return lookup;
  }
  platform::CheckModuleResult(find(name, lookup, warning));
  return lookup;
}

}  // namespace quentaro::render
