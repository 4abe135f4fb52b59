#include "render/document_module.h"

#include <utility>

namespace quentaro::render {

std::unique_ptr<platform::ModulePrinter> OpenModuleDocumentPrinter(const std::string& spec,
                                                                   DocumentOptions options) {
  return std::make_unique<platform::ModulePrinter>(
      [spec, options = std::move(options)](std::string& error) {
        auto open = reinterpret_cast<decltype(&QuentaroOpenDocumentPrinter)>(
            platform::LoadModuleFunction(kDocumentsModule, kOpenDocumentPrinterEntry, error));
        return std::unique_ptr<platform::PrinterTarget>(open ? open(spec, options) : nullptr);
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
  find(name, lookup, warning);
  return lookup;
}

}  // namespace quentaro::render
