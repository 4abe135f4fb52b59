#include "render/sheet_layout.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <numbers>

#include "render/document.h"
#include "render/private/cairo_output.h"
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

// The outline of one label grown by `out` inches all round, in inches from
// its box's top left.
void ShapePath(cairo_t* cr, const LabelShape& shape, double out) {
  const double w = shape.width_in;
  const double h = shape.height_in;
  switch (shape.kind) {
    case LabelShapeKind::kRectangle:
      cairo_save(cr);
      cairo_translate(cr, -out, -out);
      RoundedRectangle(cr, w + 2 * out, h + 2 * out,
                       shape.corner_in > 0 ? shape.corner_in + out : 0);
      cairo_restore(cr);
      break;
    case LabelShapeKind::kEllipse:
      cairo_save(cr);
      cairo_translate(cr, w / 2, h / 2);
      cairo_scale(cr, w / 2 + out, h / 2 + out);
      Circle(cr, 0, 0, 1);
      cairo_restore(cr);
      break;
    case LabelShapeKind::kRound:
    case LabelShapeKind::kCd:
      Circle(cr, w / 2, h / 2, shape.radius_in + out);
      if (shape.kind == LabelShapeKind::kCd && shape.hole_in > out) {
        Circle(cr, w / 2, h / 2, shape.hole_in - out);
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
    // The line runs just outside the label's edge, so that it covers
    // nothing printed up to the edge, such as the tops of the first line.
    ShapePath(cr, sheet.shape, kOutlineInches / 2);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  cairo_restore(cr);
}

}  // namespace

// The pages of one PDF on a cairo surface: forms placed on sheets, or one
// page a form.
class PdfPages {
 public:
  PdfPages(const CellFont& font, std::optional<SheetLayout> sheet, cairo_write_func_t write,
           void* closure)
      : font_(font), sheet_(std::move(sheet)), write_(write), closure_(closure) {
    const double width = sheet_ ? sheet_->page_width_in : kPageWidthInches;
    const double height = sheet_ ? sheet_->page_height_in : kLabelLengthInches;
    surface_ = cairo_pdf_surface_create_for_stream(&PdfPages::Gather, this, width * kPointsPerInch,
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
      return Flush() && Ok();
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
    return Flush() && Ok();
  }

  bool Finish() {
    if (page_open_) EndPage();
    const bool drawn = Ok();
    cairo_surface_finish(surface_);
    return Flush() && drawn && cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
  }

 private:
  // cairo hands its output over in pieces of a few bytes (a number, an
  // operator); they are gathered and passed on a page at a time, so that a
  // document of 1000 pages takes a thousand writes, not forty thousand.
  static constexpr std::size_t kGatherBytes = 64 * 1024;

  static cairo_status_t Gather(void* closure, const unsigned char* data, unsigned int length) {
    auto* pages = static_cast<PdfPages*>(closure);
    pages->pending_.append(reinterpret_cast<const char*>(data), length);
    if (pages->pending_.size() < kGatherBytes || pages->Flush()) return CAIRO_STATUS_SUCCESS;
    return CAIRO_STATUS_WRITE_ERROR;
  }

  // What is gathered, to the writer; false when it failed. Output left when
  // the pages are destroyed unfinished goes nowhere, as the document is
  // dropped.
  bool Flush() {
    if (pending_.empty()) return true;
    const cairo_status_t status =
        write_(closure_, reinterpret_cast<const unsigned char*>(pending_.data()),
               static_cast<unsigned int>(pending_.size()));
    pending_.clear();
    return status == CAIRO_STATUS_SUCCESS;
  }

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
  cairo_write_func_t write_;
  void* closure_;
  std::string pending_;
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

std::unique_ptr<PdfStream> PdfStream::Open(const std::string& path,
                                           std::optional<SheetLayout> sheet, int& error) {
  error = 0;
  const CellFont* font = CellFont::Default();
  if (font == nullptr || (sheet && sheet->origins.empty())) {
    error = EIO;
    return nullptr;
  }
  auto file = host::OutputFile::Create(path, error);
  if (!file) return nullptr;
  std::unique_ptr<PdfStream> stream(new PdfStream(std::move(file)));
  stream->pages_ =
      std::make_unique<PdfPages>(*font, std::move(sheet), &WriteToOutput, stream->file_.get());
  return stream;
}

PdfStream::PdfStream(std::unique_ptr<host::OutputFile> file) : file_(std::move(file)) {}

PdfStream::~PdfStream() {
  // Whatever cairo still flushes goes to the temporary, which the file
  // removes unless the document was committed.
  pages_.reset();
  file_.reset();
}

int PdfStream::Fail(const char* what) {
  if (error_ != 0) return error_;
  // The file's own failure first: cairo may have said nothing of it.
  if (file_->error() != 0) {
    error_ = file_->error();
    error_text_ = file_->ErrorText();
  } else {
    error_ = EIO;
    error_text_ = what;
  }
  return error_;
}

int PdfStream::Add(const escp::Form& form) {
  if (error_ != 0) return error_;
  ++forms_;
  if (!pages_->Add(form) || file_->error() != 0) return Fail("cairo cannot draw the page");
  return 0;
}

int PdfStream::Finish() {
  if (error_ != 0) return error_;
  if (forms_ == 0) return 0;  // the destructor removes the empty file
  if (!pages_->Finish() || file_->error() != 0) return Fail("cairo cannot end the document");
  if (file_->Commit() != 0) return Fail("");
  return 0;
}

}  // namespace quentaro::render
