#include "render/sheet_layout.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <numbers>

#include "render/document.h"
#include "render/private/cell_font.h"
#include "render/private/form_drawing.h"

namespace quentaro::render {

namespace {

constexpr double kPointsPerInch = 72;
// The label job's form: as wide as the stock, 12 lines of 1/8 inch long.
constexpr double kLabelLengthInches = 1.5;
// Outlines: a hairline of half a point in mid grey, light enough not to
// be mistaken for print.
constexpr double kOutlineInches = 0.5 / kPointsPerInch;
constexpr double kOutlineGrey = 0.6;
// Scales this close to 1 are rounding, not a smaller label.
constexpr double kScaleTolerance = 1e-9;

// "4", "1.4375", "0.96": up to four decimals, without trailing zeros, the
// same in every locale.
std::string Decimal(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
  std::string out(text, result.ptr);
  if (out.find('.') != std::string::npos) {
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') out.pop_back();
  }
  return out;
}

void RoundedRectangle(cairo_t* cr, double w, double h, double r) {
  if (r <= 0) {
    cairo_rectangle(cr, 0, 0, w, h);
    return;
  }
  constexpr double kQuarter = std::numbers::pi / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, w - r, r, r, -kQuarter, 0);
  cairo_arc(cr, w - r, h - r, r, 0, kQuarter);
  cairo_arc(cr, r, h - r, r, kQuarter, 2 * kQuarter);
  cairo_arc(cr, r, r, r, 2 * kQuarter, 3 * kQuarter);
  cairo_close_path(cr);
}

void Circle(cairo_t* cr, double cx, double cy, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * std::numbers::pi);
}

// The outline of one label, in inches from its box's top left.
void ShapePath(cairo_t* cr, const LabelShape& shape) {
  const double w = shape.width_in;
  const double h = shape.height_in;
  switch (shape.kind) {
    case LabelShapeKind::kRectangle:
      RoundedRectangle(cr, w, h, shape.corner_in);
      break;
    case LabelShapeKind::kEllipse:
      cairo_save(cr);
      cairo_translate(cr, w / 2, h / 2);
      cairo_scale(cr, w / 2, h / 2);
      Circle(cr, 0, 0, 1);
      cairo_restore(cr);
      break;
    case LabelShapeKind::kRound:
    case LabelShapeKind::kCd:
      Circle(cr, w / 2, h / 2, shape.radius_in);
      if (shape.kind == LabelShapeKind::kCd && shape.hole_in > 0) {
        Circle(cr, w / 2, h / 2, shape.hole_in);
      }
      break;
  }
}

void DrawOutlines(cairo_t* cr, const SheetLayout& sheet) {
  cairo_save(cr);
  cairo_set_source_rgb(cr, kOutlineGrey, kOutlineGrey, kOutlineGrey);
  cairo_set_line_width(cr, kOutlineInches);
  for (const LabelOrigin& origin : sheet.origins) {
    cairo_save(cr);
    cairo_translate(cr, origin.x_in, origin.y_in);
    // A CD label cut to its box shows the cut.
    cairo_rectangle(cr, -kOutlineInches, -kOutlineInches, sheet.shape.width_in + 2 * kOutlineInches,
                    sheet.shape.height_in + 2 * kOutlineInches);
    cairo_clip(cr);
    ShapePath(cr, sheet.shape);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  cairo_restore(cr);
}

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// The pages of one PDF on a cairo surface: forms placed on sheets, or one
// page a form.
class PdfPages {
 public:
  PdfPages(const CellFont& font, std::optional<SheetLayout> sheet, cairo_write_func_t write,
           void* closure)
      : font_(font), sheet_(std::move(sheet)) {
    const double width = sheet_ ? sheet_->page_width_in : kPageWidthInches;
    const double height = sheet_ ? sheet_->page_height_in : kLabelLengthInches;
    surface_ = cairo_pdf_surface_create_for_stream(write, closure, width * kPointsPerInch,
                                                   height * kPointsPerInch);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, "Diskette labels");
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "Quentaro");
    cr_ = cairo_create(surface_);
  }
  ~PdfPages() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  PdfPages(const PdfPages&) = delete;
  PdfPages& operator=(const PdfPages&) = delete;

  bool Add(const escp::Form& form) {
    const double length = escp::Inches(form.length);
    if (!sheet_) {
      cairo_pdf_surface_set_size(surface_, kPageWidthInches * kPointsPerInch,
                                 length * kPointsPerInch);
      cairo_save(cr_);
      cairo_scale(cr_, kPointsPerInch, kPointsPerInch);
      DrawForm(cr_, form, font_);
      cairo_restore(cr_);
      cairo_show_page(cr_);
      return Ok();
    }
    const Placement place = PlaceForm(*sheet_, count_++, kPageWidthInches, length);
    if (page_open_ && place.sheet != page_sheet_) EndPage();
    page_open_ = true;
    page_sheet_ = place.sheet;
    cairo_save(cr_);
    cairo_scale(cr_, kPointsPerInch, kPointsPerInch);
    cairo_translate(cr_, place.x_in, place.y_in);
    cairo_scale(cr_, place.scale, place.scale);
    // The form paints its own paper; only over its own box.
    cairo_rectangle(cr_, 0, 0, kPageWidthInches, length);
    cairo_clip(cr_);
    DrawForm(cr_, form, font_);
    cairo_restore(cr_);
    return Ok();
  }

  bool Finish() {
    if (page_open_) EndPage();
    const bool drawn = Ok();
    cairo_surface_finish(surface_);
    return drawn && cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
  }

 private:
  bool Ok() const {
    return cairo_status(cr_) == CAIRO_STATUS_SUCCESS &&
           cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
  }

  void EndPage() {
    if (sheet_->outlines) {
      cairo_save(cr_);
      cairo_scale(cr_, kPointsPerInch, kPointsPerInch);
      DrawOutlines(cr_, *sheet_);
      cairo_restore(cr_);
    }
    cairo_show_page(cr_);
    page_open_ = false;
  }

  const CellFont& font_;
  std::optional<SheetLayout> sheet_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::size_t count_ = 0;
  bool page_open_ = false;
  std::size_t page_sheet_ = 0;
};

SheetLayout SheetLayoutFor(const LabelTemplate& sheet) {
  SheetLayout layout;
  layout.name = sheet.Name();
  layout.page_width_in = sheet.page_width_in;
  layout.page_height_in = sheet.page_height_in;
  layout.shape = sheet.shape;
  layout.origins = sheet.origins;
  return layout;
}

SheetLookup FindSheetLayout(const std::string& name) {
  const TemplateCatalogue catalogue = LoadTemplates(TemplateFolders());
  SheetLookup lookup;
  if (const LabelTemplate* found = FindTemplate(catalogue, name, lookup.error)) {
    lookup.layout = SheetLayoutFor(*found);
  }
  return lookup;
}

double FitScale(const SheetLayout& sheet, double width_in, double length_in) {
  if (width_in <= 0 || length_in <= 0) return 1;
  const double scale =
      std::min({1.0, sheet.shape.width_in / width_in, sheet.shape.height_in / length_in});
  return scale > 1 - kScaleTolerance ? 1 : scale;
}

std::optional<std::string> SheetFitWarning(const SheetLayout& sheet) {
  const double scale = FitScale(sheet, kPageWidthInches, kLabelLengthInches);
  if (scale >= 1) return std::nullopt;
  return "the labels of " + sheet.name + " are " + Decimal(sheet.shape.width_in) + " x " +
         Decimal(sheet.shape.height_in) + " in, smaller than the " + Decimal(kPageWidthInches) +
         " x " + Decimal(kLabelLengthInches) + " in label: it is scaled down to " +
         std::to_string(static_cast<int>(std::floor(scale * 100))) + " %";
}

Placement PlaceForm(const SheetLayout& sheet, std::size_t index, double width_in,
                    double length_in) {
  Placement place;
  if (sheet.origins.empty()) return place;
  place.sheet = index / sheet.origins.size();
  const LabelOrigin& origin = sheet.origins[index % sheet.origins.size()];
  place.scale = FitScale(sheet, width_in, length_in);
  place.x_in = origin.x_in + (sheet.shape.width_in - width_in * place.scale) / 2;
  place.y_in = origin.y_in + (sheet.shape.height_in - length_in * place.scale) / 2;
  return place;
}

std::optional<std::string> RenderSheetPdf(std::span<const escp::Form> forms,
                                          const SheetLayout& sheet) {
  const CellFont* font = CellFont::Default();
  if (font == nullptr || forms.empty() || sheet.origins.empty()) return std::nullopt;
  std::string out;
  bool ok = true;
  {
    PdfPages pages(*font, sheet, AppendToString, &out);
    for (const escp::Form& form : forms) ok = ok && pages.Add(form);
    ok = pages.Finish() && ok;
  }
  if (!ok) return std::nullopt;
  return out;
}

// The hidden file the document is written into, and the first write error.
struct PdfStream::FileSink {
  std::string temp;
  int fd = -1;
  int error = 0;

  ~FileSink() {
    if (fd >= 0) ::close(fd);
  }

  static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length) {
    auto* sink = static_cast<FileSink*>(closure);
    if (sink->error != 0 || sink->fd < 0) return CAIRO_STATUS_WRITE_ERROR;
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::write(sink->fd, data + done, length - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        sink->error = n < 0 ? errno : EIO;
        return CAIRO_STATUS_WRITE_ERROR;
      }
      done += static_cast<std::size_t>(n);
    }
    return CAIRO_STATUS_SUCCESS;
  }
};

std::unique_ptr<PdfStream> PdfStream::Open(const std::string& path,
                                           std::optional<SheetLayout> sheet, int& error) {
  error = 0;
  const CellFont* font = CellFont::Default();
  if (font == nullptr || (sheet && sheet->origins.empty())) {
    error = EIO;
    return nullptr;
  }
  static std::atomic<unsigned> serial{0};
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto sink = std::make_unique<FileSink>();
  // A name of our own beside the target (O_EXCL), so that the rename at the
  // end stays within one file system.
  for (int attempt = 0; attempt < 100 && sink->fd < 0; ++attempt) {
    sink->temp =
        folder + "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    sink->fd = ::open(sink->temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (sink->fd < 0 && errno != EEXIST) {
      error = errno;
      return nullptr;
    }
  }
  if (sink->fd < 0) {
    error = EEXIST;
    return nullptr;
  }
  std::unique_ptr<PdfStream> stream(new PdfStream(path, std::move(sink)));
  stream->pages_ =
      std::make_unique<PdfPages>(*font, std::move(sheet), &FileSink::Write, stream->sink_.get());
  return stream;
}

PdfStream::PdfStream(std::string path, std::unique_ptr<FileSink> sink)
    : path_(std::move(path)), sink_(std::move(sink)) {}

PdfStream::~PdfStream() {
  if (finished_) return;
  // Whatever cairo still flushes goes to the file that is removed.
  pages_.reset();
  const std::string temp = sink_->temp;
  sink_.reset();
  ::unlink(temp.c_str());
}

int PdfStream::Add(const escp::Form& form) {
  if (error_ != 0) return error_;
  ++forms_;
  if (!pages_->Add(form)) error_ = sink_->error != 0 ? sink_->error : EIO;
  return error_;
}

int PdfStream::Finish() {
  if (error_ != 0) return error_;
  if (forms_ == 0) return 0;  // the destructor removes the empty file
  if (!pages_->Finish()) return error_ = sink_->error != 0 ? sink_->error : EIO;
  // On the disk before it takes the target's name: a crash then leaves the
  // old document or the new one, never a cut one.
  if (::fsync(sink_->fd) != 0) return error_ = errno;
  const int closed = ::close(sink_->fd);
  sink_->fd = -1;
  if (closed != 0) return error_ = errno;
  if (::rename(sink_->temp.c_str(), path_.c_str()) != 0) return error_ = errno;
  finished_ = true;
  return 0;
}

}  // namespace quentaro::render
