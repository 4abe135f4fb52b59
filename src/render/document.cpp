#include "render/document.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>

#include "render/private/cell_font.h"
#include "render/private/form_drawing.h"
#include "render/private/gray_png.h"

namespace quentaro::render {

namespace {

constexpr double kPointsPerInch = 72;

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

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
      cairo_pdf_surface_create_for_stream(Append, &out, kPageWidthInches * kPointsPerInch,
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
      Append, &out, kPageWidthInches * kPointsPerInch, LengthInches(form) * kPointsPerInch);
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

int ReplaceFile(const std::string& path, std::string_view bytes) {
  static std::atomic<unsigned> serial{0};
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

  // A name of our own that nobody else holds (O_EXCL), hidden beside the
  // target, so the rename stays within one file system.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp =
        folder + "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;

  auto fail = [&](int error) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return error;
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  // On the disk before it takes the target's name: a crash then leaves the
  // old document or the new one, never a cut one.
  if (::fsync(fd) != 0) return fail(errno);
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  return 0;
}

int WriteDocument(DocumentFormat format, const std::string& path, std::span<const escp::Form> forms,
                  int first_number, const DocumentOptions& options) {
  if (format == DocumentFormat::kPdf) {
    const auto pdf = options.sheet ? RenderSheetPdf(forms, *options.sheet) : RenderPdf(forms);
    return pdf ? ReplaceFile(path, *pdf) : EIO;
  }
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const auto bytes =
        format == DocumentFormat::kPng ? RenderPng(forms[i], options.png_dpi) : RenderSvg(forms[i]);
    if (!bytes) return EIO;
    const int number = first_number + static_cast<int>(i);
    if (const int error = ReplaceFile(FormFileName(path, number), *bytes)) return error;
  }
  return 0;
}

}  // namespace quentaro::render
