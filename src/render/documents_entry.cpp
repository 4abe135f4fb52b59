// The entry points of the documents module (quentaro-documents.so).
#include <new>

#include "render/cups_document.h"
#include "render/document_module.h"
#include "render/document_printer.h"
#include "render/sheet_layout.h"
#include "render/sheet_listing.h"

namespace quentaro::render {

namespace {

// The form the caller asked for, the names one label then takes and the
// warning for its labels' scale, as the entry points hand a sheet back.
void CompleteLookup(LabelForm form, SheetLookup& lookup, std::optional<std::string>& warning) {
  if (lookup.layout) {
    // The form goes in before the two calls below, as both are handed the layout and must see the
    // form the caller asked for.
    lookup.layout->form = form;
    lookup.names_per_label = NamesPerLabel(*lookup.layout);
  }
  // Assigned without a layout too, so a warning left in the caller's variable by an earlier lookup
  // is cleared.
  warning = lookup.layout ? SheetFitWarning(*lookup.layout) : std::nullopt;
}

// The calls of PdfStreamCalls, on a PdfStream the module made.
PdfStream* Stream(void* stream) { return static_cast<PdfStream*>(stream); }
// Keeps the const of the two calls that only read the stream. Both casts hold only for a pointer
// that began as a PdfStream*, as QuentaroOpenPdfStream stores it.
const PdfStream* Stream(const void* stream) { return static_cast<const PdfStream*>(stream); }

// Passes on what Add returns. Running out of memory becomes a return code here, so that
// std::bad_alloc does not leave the module; any other exception is not caught.
int AddForm(void* stream, const escp::Form& form) {
  try {
    return Stream(stream)->Add(form);
  } catch (const std::bad_alloc&) {
    return host::kModuleOutOfMemory;
  }
}

int FinishStream(void* stream) {
  try {
    return Stream(stream)->Finish();
  } catch (const std::bad_alloc&) {
    return host::kModuleOutOfMemory;
  }
}

std::size_t StreamForms(const void* stream) { return Stream(stream)->forms(); }

// The result tells only whether the text could be handed over: 0 does not mean that the stream is
// free of errors.
int StreamErrorText(const void* stream, std::string& text) {
  try {
    text = Stream(stream)->error_text();
    return 0;
  } catch (const std::bad_alloc&) {
    return host::kModuleOutOfMemory;
  }
}

// The stream is deleted by the module that made it. It must be the last call on a stream, made
// once.
void DestroyStream(void* stream) { delete Stream(stream); }

}  // namespace

// Returns 0 with calls filled in, 1 when the spec is refused, or kModuleOutOfMemory. After a
// refusal calls is as the caller left it.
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

// A 0 means that the search ran to its end, not that a sheet was found: the caller has to look at
// lookup.layout.
QUENTARO_MODULE_ENTRY int QuentaroFindSheetLayout(const std::string& name, LabelForm form,
                                                  SheetLookup& lookup,
                                                  std::optional<std::string>& warning) {
  try {
    lookup = FindSheetLayout(name);
    CompleteLookup(form, lookup, warning);
    return 0;
  } catch (const std::bad_alloc&) {
    return host::kModuleOutOfMemory;
  }
}

QUENTARO_MODULE_ENTRY int QuentaroSingleLabelSheet(const std::string& name, double width_in,
                                                   double height_in, LabelForm form,
                                                   SheetLookup& lookup,
                                                   std::optional<std::string>& warning) {
  try {
    // Starts from an empty lookup, since CompleteLookup sets names_per_label only when there is a
    // layout and an old count would otherwise stay.
    lookup = SheetLookup{};
    lookup.layout = SingleLabelSheet(name, width_in, height_in);
    CompleteLookup(form, lookup, warning);
    return 0;
  } catch (const std::bad_alloc&) {
    return host::kModuleOutOfMemory;
  }
}

QUENTARO_MODULE_ENTRY int QuentaroListSheets(const std::optional<std::string>& word, LabelForm form,
                                             SheetListing& listing) {
  try {
    listing = ListSheets(word, form);
    return 0;
  } catch (const std::bad_alloc&) {
    return host::kModuleOutOfMemory;
  }
}

// On 1 the reason is in error, as PdfStream::Open left it, and calls is untouched.
QUENTARO_MODULE_ENTRY int QuentaroOpenPdfStream(const std::string& path,
                                                const std::optional<SheetLayout>& sheet,
                                                PdfStreamCalls& calls, int& error) {
  try {
    std::unique_ptr<PdfStream> stream = PdfStream::Open(path, sheet, error);
    if (!stream) return 1;
    // Ownership passes to the caller here: the stream lives until calls.destroy is called with it.
    calls.stream = stream.release();
    calls.add = AddForm;
    calls.finish = FinishStream;
    calls.forms = StreamForms;
    calls.error_text = StreamErrorText;
    calls.destroy = DestroyStream;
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
