// The entry points of the documents module (quentaro-documents.so).
#include <new>

#include "render/cups_document.h"
#include "render/document_module.h"
#include "render/document_printer.h"

namespace quentaro::render {

QUENTARO_MODULE_ENTRY int QuentaroOpenDocumentPrinter(const std::string& spec,
                                                      const DocumentOptions& options,
                                                      host::ModuleTargetCalls& calls) {
  try {
    std::unique_ptr<host::PrinterTarget> printer = OpenDocumentPrinter(spec, options);
    if (!printer) return 1;
    calls = host::ModuleCallsFor(std::move(printer));
    return 0;
  } catch (const std::bad_alloc&) {
    return host::kModuleOutOfMemory;
  }
}

QUENTARO_MODULE_ENTRY int QuentaroFindSheetLayout(const std::string& name, LabelForm form,
                                                  SheetLookup& lookup,
                                                  std::optional<std::string>& warning) {
  try {
    lookup = FindSheetLayout(name);
    if (lookup.layout) {
      lookup.layout->form = form;
      lookup.names_per_label = NamesPerLabel(*lookup.layout);
    }
    warning = lookup.layout ? SheetFitWarning(*lookup.layout) : std::nullopt;
    return 0;
  } catch (const std::bad_alloc&) {
    return host::kModuleOutOfMemory;
  }
}

QUENTARO_MODULE_ENTRY int QuentaroOpenCupsRenderer(const DocumentOptions& options,
                                                   host::CupsRenderCalls& calls) {
  try {
    calls = CupsRenderCallsFor(options);
    return 0;
  } catch (const std::bad_alloc&) {
    return host::kModuleOutOfMemory;
  }
}

}  // namespace quentaro::render
