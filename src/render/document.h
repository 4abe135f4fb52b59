// Documents of the virtual printer: the interpreter's forms rendered through
// cairo as one PDF (a page a form, text that can be searched and copied), or
// as PNG images or SVG drawings (a file a form), and written through
// platform/linux/output_file.h: a file is replaced whole, a device, a FIFO or
// standard output takes the bytes as they come. Reading printer bytes is
// left to the interpreter, choosing when to write to the callers.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "escp/interpreter.h"
#include "render/sheet_layout.h"

namespace quentaro::render {

enum class DocumentFormat { kPdf, kPng, kSvg };

struct DocumentOptions {
  escp::PinCount pins = escp::PinCount::kNine;
  int png_dpi = 300;
  // A PDF lays its labels out on this sheet of labels instead of a page a
  // label (FindSheetLayout gives one by template name).
  std::optional<SheetLayout> sheet;
  // The forms (labels) a run may make; the paper runs out after them.
  std::uint64_t max_forms = escp::kDefaultMaxForms;
  // A signal that ends the program, or 0 (host::PendingSignal of the
  // interactive program): a stream that takes nothing holds it up no longer.
  int (*stop_signal)() = nullptr;
};

// Pages are as wide as the label stock; the left-most print position is at
// the left edge.
inline constexpr double kPageWidthInches = 4.0;
inline constexpr int kMinDpi = 10;
inline constexpr int kMaxDpi = 1200;

// Document bytes; nothing when no font can be found or cairo fails.
// A PDF of all the forms given:
std::optional<std::string> RenderPdf(std::span<const escp::Form> forms);
// A PNG image of one form, dpi pixels to the inch:
std::optional<std::string> RenderPng(const escp::Form& form, int dpi);
// An SVG drawing of one form:
std::optional<std::string> RenderSvg(const escp::Form& form);

// The file of form number n (from 1) for the formats that write a file a
// form: the number goes before the extension, "labels.png" -> "labels-2.png".
std::string FormFileName(const std::string& path, int number);

// Writes bytes as the whole document at path: a file replaced whole, or a
// stream written into. 0, or the errno of the step that failed (a file
// untouched then); what failed in error_text when given.
int WriteOutput(const std::string& path, std::string_view bytes, std::string* error_text = nullptr);

// Renders and writes: a PDF of all the forms to path, or each form to its
// FormFileName, numbered from first_number (all of them one after another
// into path itself when that is a device, a FIFO or "-"). 0, or the errno
// of the first failure (EIO when rendering failed), with the file that
// failed named in error_text.
int WriteDocument(DocumentFormat format, const std::string& path, std::span<const escp::Form> forms,
                  int first_number, const DocumentOptions& options,
                  std::string* error_text = nullptr);

}  // namespace quentaro::render
