#include "render/document.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "host/output/output_file.h"
#include "render/private/cairo_output.h"
#include "render/private/cell_font.h"
#include "render/private/form_drawing.h"
#include "render/private/gray_png.h"

namespace quentaro::render {

namespace {

constexpr double kPointsPerInch = 72;

// Draws the form with one inch to the unit, then restores the context.
void DrawInInches(cairo_t* cr, double units_per_inch, const escp::Form& form,
                  const CellFont& font) {
  cairo_save(cr);
  cairo_scale(cr, units_per_inch, units_per_inch);
  DrawForm(cr, form, font);
  cairo_restore(cr);
}

double LengthInches(const escp::Form& form) { return escp::Inches(form.length); }

// Ends the surface and says whether everything went to the stream.
bool FinishSurface(cairo_t* cr, cairo_surface_t* surface) {
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const bool finished = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return drawn && finished;
}

}  // namespace

std::optional<std::string> RenderPdf(std::span<const escp::Form> forms) {
  const CellFont* font = CellFont::Default();
  if (font == nullptr || forms.empty()) return std::nullopt;
  std::string out;
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(AppendToString, &out, kPageWidthInches * kPointsPerInch,
                                          LengthInches(forms.front()) * kPointsPerInch);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Diskette labels");
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Quentaro");
  cairo_t* cr = cairo_create(surface);
  for (const escp::Form& form : forms) {
    // Each page as long as its form.
    cairo_pdf_surface_set_size(surface, kPageWidthInches * kPointsPerInch,
                               LengthInches(form) * kPointsPerInch);
    DrawInInches(cr, kPointsPerInch, form, *font);
    cairo_show_page(cr);
  }
  if (!FinishSurface(cr, surface)) return std::nullopt;
  return out;
}

std::optional<std::string> RenderSvg(const escp::Form& form) {
  const CellFont* font = CellFont::Default();
  if (font == nullptr) return std::nullopt;
  std::string out;
  cairo_surface_t* surface = cairo_svg_surface_create_for_stream(
      AppendToString, &out, kPageWidthInches * kPointsPerInch, LengthInches(form) * kPointsPerInch);
  cairo_t* cr = cairo_create(surface);
  DrawInInches(cr, kPointsPerInch, form, *font);
  cairo_show_page(cr);
  if (!FinishSurface(cr, surface)) return std::nullopt;
  return out;
}

std::optional<std::string> RenderPng(const escp::Form& form, int dpi) {
  const CellFont* font = CellFont::Default();
  if (font == nullptr || dpi < kMinDpi || dpi > kMaxDpi) return std::nullopt;
  const int width = static_cast<int>(std::lround(kPageWidthInches * dpi));
  const int height = std::max(1, static_cast<int>(std::lround(LengthInches(form) * dpi)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  DrawInInches(cr, dpi, form, *font);
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::optional<std::string> png;
  if (drawn) png = EncodeGrayPng(surface, dpi);
  cairo_surface_destroy(surface);
  return png;
}

std::string FormFileName(const std::string& path, int number) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  // A point that starts the name ("/tmp/.png") makes no extension.
  if (dot == std::string::npos || dot <= name_start) dot = path.size();
  return path.substr(0, dot) + "-" + std::to_string(number) + path.substr(dot);
}

int WriteOutput(const std::string& path, std::string_view bytes, std::string* error_text) {
  int error = 0;
  auto file = host::OutputFile::Create(path, error);
  if (file && file->Write(bytes) == 0) file->Commit();
  if (file) error = file->error();
  if (error != 0 && error_text != nullptr) {
    *error_text = file ? file->ErrorText() : "open: " + host::CreateErrorText(path, error);
  }
  return error;
}

int WriteDocument(DocumentFormat format, const std::string& path, std::span<const escp::Form> forms,
                  int first_number, const DocumentOptions& options, std::string* error_text) {
  auto render_failed = [&] {
    if (error_text != nullptr) *error_text = "cairo cannot render it";
    return EIO;
  };
  if (format == DocumentFormat::kPdf) {
    const auto pdf = options.sheet ? RenderSheetPdf(forms, *options.sheet) : RenderPdf(forms);
    if (!pdf) return render_failed();
    const int error = WriteOutput(path, *pdf, error_text);
    if (error != 0 && error_text != nullptr) *error_text = path + ": " + *error_text;
    return error;
  }
  // A device, a FIFO or standard output takes every form in turn; a file
  // name becomes a file a form.
  std::unique_ptr<host::OutputFile> stream;
  const auto place = host::ExamineOutput(path).place;
  if (place && place->kind == host::OutputKind::kStream) {
    int error = 0;
    stream = host::OutputFile::Create(path, error);
    if (!stream) {
      if (error_text != nullptr)
        *error_text = path + ": open: " + host::CreateErrorText(path, error);
      return error;
    }
  }
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const auto bytes =
        format == DocumentFormat::kPng ? RenderPng(forms[i], options.png_dpi) : RenderSvg(forms[i]);
    if (!bytes) return render_failed();
    if (stream) {
      if (stream->Write(*bytes) != 0) {
        if (error_text != nullptr) *error_text = path + ": " + stream->ErrorText();
        return stream->error();
      }
      continue;
    }
    const int number = first_number + static_cast<int>(i);
    const std::string name = FormFileName(path, number);
    if (const int error = WriteOutput(name, *bytes, error_text)) {
      if (error_text != nullptr) *error_text = name + ": " + *error_text;
      return error;
    }
  }
  return 0;
}

}  // namespace quentaro::render
