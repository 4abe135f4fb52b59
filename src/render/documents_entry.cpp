// The entry points of the documents module (quentaro-documents.so).
#include "render/document_module.h"
#include "render/document_printer.h"

namespace quentaro::render {

QUENTARO_MODULE_ENTRY platform::PrinterTarget* QuentaroOpenDocumentPrinter(
    const std::string& spec, const DocumentOptions& options) {
  return OpenDocumentPrinter(spec, options).release();
}

QUENTARO_MODULE_ENTRY void QuentaroFindSheetLayout(const std::string& name, SheetLookup& lookup,
                                                   std::optional<std::string>& warning) {
  lookup = FindSheetLayout(name);
  warning = lookup.layout ? SheetFitWarning(*lookup.layout) : std::nullopt;
}

}  // namespace quentaro::render
