// The entry points of the documents module (quentaro-documents.so).
#include <new>

#include "render/document_module.h"
#include "render/document_printer.h"

namespace quentaro::render {

// Returns 0 with calls filled in, 1 when OpenDocumentPrinter gives no printer for the spec, or
// kModuleOutOfMemory; calls is assigned only on the way to 0.
QUENTARO_MODULE_ENTRY int QuentaroOpenDocumentPrinter(const std::string& spec,
                                                      const DocumentOptions& options,
                                                      platform::ModuleTargetCalls& calls) {
  try {
    std::unique_ptr<platform::PrinterTarget> printer = OpenDocumentPrinter(spec, options);
    if (!printer) return 1;
    calls = platform::ModuleCallsFor(std::move(printer));
    return 0;
  } catch (const std::bad_alloc&) {
    // Running out of memory leaves the module as a return code, not as an exception.
    return platform::kModuleOutOfMemory;
  }
}

QUENTARO_MODULE_ENTRY int QuentaroFindSheetLayout(const std::string& name, SheetLookup& lookup,
                                                  std::optional<std::string>& warning) {
  try {
    lookup = FindSheetLayout(name);
    // A name without a layout still returns 0, so the caller must look at lookup.layout; warning
    // is then reset, so none from an earlier call stays.
    warning = lookup.layout ? SheetFitWarning(*lookup.layout) : std::nullopt;
    return 0;
  } catch (const std::bad_alloc&) {
    return platform::kModuleOutOfMemory;
  }
}

}  // namespace quentaro::render
