// The documents module (quentaro-documents.so): the renderers, cairo,
// fontconfig, libpng and the label sheet templates read with libxml2. The
// programs open it only when a run needs it (a rendered target first asked
// for its status, a pdf: stream, a sheet named or listed, a rendered cups:
// job), so a run to a file or a device, or a listing of sources, never maps
// those libraries. Its entry points are declared here, beside what the
// programs call to reach them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "host/printers/cups_target.h"
#include "host/printers/module_printer.h"
#include "host/process/module.h"
#include "render/document.h"
#include "render/sheet_layout.h"
#include "render/sheet_listing.h"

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

// The sheet of one label of that size (SingleLabelSheet, a label printer's
// media), as QuentaroFindSheetLayout gives a template's: 0, or
// kModuleOutOfMemory.
QUENTARO_MODULE_ENTRY int QuentaroSingleLabelSheet(const std::string& name, double width_in,
                                                   double height_in, LabelForm form,
                                                   SheetLookup& lookup,
                                                   std::optional<std::string>& warning);
inline constexpr const char* kSingleLabelSheetEntry = "QuentaroSingleLabelSheet";

// The sheets ListSheets keeps for word, their labels given form: 0, or
// kModuleOutOfMemory.
QUENTARO_MODULE_ENTRY int QuentaroListSheets(const std::optional<std::string>& word, LabelForm form,
                                             SheetListing& listing);
inline constexpr const char* kListSheetsEntry = "QuentaroListSheets";

// How a PdfStream made in the module is called from the program: plain
// numbers both ways, kModuleOutOfMemory for running out of memory inside
// the module.
struct PdfStreamCalls {
  void* stream = nullptr;
  // PdfStream::Add and ::Finish: 0, an errno, or kModuleOutOfMemory.
  int (*add)(void* stream, const escp::Form& form) = nullptr;
  int (*finish)(void* stream) = nullptr;
  std::size_t (*forms)(const void* stream) = nullptr;
  // PdfStream::error_text into text; 0 or kModuleOutOfMemory.
  int (*error_text)(const void* stream, std::string& text) = nullptr;
  // Deletes the stream (an unfinished document is removed).
  void (*destroy)(void* stream) = nullptr;
};

// The calls of PdfStream::Open(path, sheet): 0, 1 with its errno in error,
// or kModuleOutOfMemory.
QUENTARO_MODULE_ENTRY int QuentaroOpenPdfStream(const std::string& path,
                                                const std::optional<SheetLayout>& sheet,
                                                PdfStreamCalls& calls, int& error);
inline constexpr const char* kOpenPdfStreamEntry = "QuentaroOpenPdfStream";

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

// SingleLabelSheet through the module, likewise.
SheetLookup ModuleSingleLabelSheet(const std::string& name, double width_in, double height_in,
                                   LabelForm form, std::optional<std::string>& warning);

// ListSheets through the module, opened now; when it cannot be, no rows
// and why in the listing's error.
SheetListing ListModuleSheets(const std::optional<std::string>& word, LabelForm form);

// A PdfStream (sheet_layout.h) made by the module and called through it.
class ModulePdfStream {
 public:
  // The stream, or nothing with the errno of PdfStream::Open in error, or
  // with why the module could not be opened in why (error 0).
  static std::unique_ptr<ModulePdfStream> Open(const std::string& path,
                                               const std::optional<SheetLayout>& sheet, int& error,
                                               std::string& why);
  ~ModulePdfStream();
  ModulePdfStream(const ModulePdfStream&) = delete;
  ModulePdfStream& operator=(const ModulePdfStream&) = delete;

  // As PdfStream's; running out of memory in the module is thrown as
  // std::bad_alloc.
  int Add(const escp::Form& form);
  int Finish();
  std::size_t forms() const;
  std::string error_text() const;

 private:
  explicit ModulePdfStream(const PdfStreamCalls& calls) : calls_(calls) {}

  PdfStreamCalls calls_;
};

}  // namespace quentaro::render
