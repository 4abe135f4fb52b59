// The documents module (quentaro-documents.so): the renderers, cairo,
// fontconfig, libpng and the label sheet templates read with libxml2. The
// interactive program opens it only when a rendered target is first asked
// for its status or a sheet is named, so a run to a file or a device never
// maps those libraries. Its two entry points are declared here, beside what
// the programs call to reach them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/printers/cups_target.h"
#include "host/printers/module_printer.h"
#include "host/process/module.h"
#include "render/document.h"
#include "render/sheet_layout.h"

namespace quentaro::render {

inline constexpr const char* kDocumentsModule = "documents";

// The calls of the document printer of spec, as OpenDocumentPrinter makes
// it: 0, 1 when spec is no document target, or kModuleOutOfMemory.
QUENTARO_MODULE_ENTRY int QuentaroOpenDocumentPrinter(const std::string& spec,
                                                      const DocumentOptions& options,
                                                      host::ModuleTargetCalls& calls);
inline constexpr const char* kOpenDocumentPrinterEntry = "QuentaroOpenDocumentPrinter";

// The sheet of that template name, as FindSheetLayout finds it, with form
// for what its labels get and the names one label then takes, and the
// SheetFitWarning for it: 0, or kModuleOutOfMemory.
QUENTARO_MODULE_ENTRY int QuentaroFindSheetLayout(const std::string& name, LabelForm form,
                                                  SheetLookup& lookup,
                                                  std::optional<std::string>& warning);
inline constexpr const char* kFindSheetLayoutEntry = "QuentaroFindSheetLayout";

// The calls of a renderer of the rendered cups: jobs (cups_document.h) for
// options: 0, or kModuleOutOfMemory.
QUENTARO_MODULE_ENTRY int QuentaroOpenCupsRenderer(const DocumentOptions& options,
                                                   host::CupsRenderCalls& calls);
inline constexpr const char* kOpenCupsRendererEntry = "QuentaroOpenCupsRenderer";

// CupsRendererOpener through the documents module, opened then; context is
// a DocumentOptions.
int OpenModuleCupsRenderer(const void* context, host::CupsRenderCalls& calls, std::string& error);

// The target of a cups: spec: its jobs in form, rendered ones drawn for
// options (a sheet, the pins, the limit of labels) through open_renderer
// (OpenModuleCupsRenderer, or the linked one of render/cups_document.h).
std::unique_ptr<host::PrinterTarget> OpenCupsPrinter(const std::string& spec, host::CupsForm form,
                                                     DocumentOptions options,
                                                     host::CupsRendererOpener open_renderer);

// The target of a spec that passed CheckDocumentSpec, made by the module at
// its first status query or byte.
std::unique_ptr<host::ModulePrinter> OpenModuleDocumentPrinter(const std::string& spec,
                                                               DocumentOptions options);

// FindSheetLayout through the module, opened now; when it cannot be, no
// layout and why in the lookup's error.
SheetLookup FindModuleSheetLayout(const std::string& name, LabelForm form,
                                  std::optional<std::string>& warning);

}  // namespace quentaro::render
