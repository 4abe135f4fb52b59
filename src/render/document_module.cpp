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

SheetLookup FindModuleSheetLayout(const std::string& name, std::optional<std::string>& warning) {
  SheetLookup lookup;
  std::string error;
  auto find = reinterpret_cast<decltype(&QuentaroFindSheetLayout)>(
      host::LoadModuleFunction(kDocumentsModule, kFindSheetLayoutEntry, error));
  if (!find) {
    lookup.error = "cannot load the label sheets: " + error;
    return lookup;
  }
  host::CheckModuleResult(find(name, lookup, warning));
  return lookup;
}

}  // namespace quentaro::render
