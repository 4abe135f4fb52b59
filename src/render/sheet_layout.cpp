#include "render/sheet_layout.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <numbers>

#include "render/document.h"
#include "render/label_layout.h"
#include "render/private/cairo_output.h"
#include "render/private/cell_font.h"
#include "render/private/form_drawing.h"
#include "render/private/sheet_pictures.h"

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

// The area of a label that a laid-out label fills, from its box's top left:
// a rectangle's box, the largest rectangle inside a round label or an
// ellipse; and the margin the template keeps, at least as deep as a
// rounded corner's curve.
struct LabelArea {
  double x_in = 0;
  double y_in = 0;
  double width_in = 0;
  double height_in = 0;
  double margin_in = 0;
};

LabelArea AreaOf(const LabelShape& shape) {
  if (shape.kind == LabelShapeKind::kRectangle) {
    return {0, 0, shape.width_in, shape.height_in,
            std::max(shape.margin_in, shape.corner_in * (1 - std::numbers::sqrt2 / 2))};
  }
  const double w = (shape.kind == LabelShapeKind::kEllipse ? shape.width_in : 2 * shape.radius_in) /
                   std::numbers::sqrt2;
  const double h =
      (shape.kind == LabelShapeKind::kEllipse ? shape.height_in : 2 * shape.radius_in) /
      std::numbers::sqrt2;
  return {(shape.width_in - w) / 2, (shape.height_in - h) / 2, w, h, shape.margin_in};
}

FittedLayout FitArea(const LabelShape& shape, std::size_t names, double advance_em) {
  const LabelArea area = AreaOf(shape);
  return FitLabel(area.width_in, area.height_in, area.margin_in, names, advance_em);
}

// DejaVu Sans Mono's advance, for the sizes worked out before a font is
// loaded (a listing of sheets).
constexpr double kAdvanceEm = 1233.0 / 2048;

double AdvanceEm() {
  const CellFont* font = CellFont::Default();
  return font != nullptr ? font->advance() : kAdvanceEm;
}

// Crop marks: short hairlines in line with a label's edges, a little away
// from its corners.
constexpr double kCropGapInches = 1.0 / 16;
constexpr double kCropLengthInches = 3.0 / 16;
constexpr double kCropLineInches = 0.25 / kPointsPerInch;

struct Segment {
  double x0, y0, x1, y1;
};

bool Overlaps(const Segment& s, const SheetLayout& sheet) {
  const double left = std::min(s.x0, s.x1) - kCropLineInches;
  const double right = std::max(s.x0, s.x1) + kCropLineInches;
  const double top = std::min(s.y0, s.y1) - kCropLineInches;
  const double bottom = std::max(s.y0, s.y1) + kCropLineInches;
  return std::any_of(sheet.origins.begin(), sheet.origins.end(), [&](const LabelOrigin& o) {
    return left < o.x_in + sheet.shape.width_in && right > o.x_in &&
           top < o.y_in + sheet.shape.height_in && bottom > o.y_in;
  });
}

void DrawCropMarks(cairo_t* cr, const SheetLayout& sheet) {
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, kCropLineInches);
  const double w = sheet.shape.width_in;
  const double h = sheet.shape.height_in;
  const double near = kCropGapInches;
  const double far = kCropGapInches + kCropLengthInches;
  for (const LabelOrigin& o : sheet.origins) {
    // Each corner: a mark beside it in line with the top or bottom edge,
    // one above or below it in line with the left or right edge.
    for (const double cx : {o.x_in, o.x_in + w}) {
      for (const double cy : {o.y_in, o.y_in + h}) {
        const double out_x = cx == o.x_in ? -1 : 1;
        const double out_y = cy == o.y_in ? -1 : 1;
        const Segment marks[] = {{cx + out_x * near, cy, cx + out_x * far, cy},
                                 {cx, cy + out_y * near, cx, cy + out_y * far}};
        for (const Segment& m : marks) {
          if (Overlaps(m, sheet)) continue;
          cairo_move_to(cr, m.x0, m.y0);
          cairo_line_to(cr, m.x1, m.y1);
        }
      }
    }
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace

std::vector<SheetPicture> PicturesOf(std::span<const escp::Form> forms, const FormGroup& group,
                                     const SheetLayout& sheet) {
  std::vector<SheetPicture> one_set;
  if (group.content && LaysOut(sheet)) {
    const FittedLayout layout = FitArea(sheet.shape, group.content->files.size(), AdvanceEm());
    if (layout.fits) {
      const std::size_t labels = layout.LabelsFor(group.content->files.size());
      for (std::size_t page = 1; page <= labels; ++page) {
        one_set.push_back({.content = &*group.content, .layout = layout, .page = page});
      }
    }
  }
  if (one_set.empty()) {
    for (std::size_t i = 0; i < group.count; ++i) {
      SheetPicture picture;
      picture.form = &forms[group.first + i];
      one_set.push_back(picture);
    }
  }
  std::vector<SheetPicture> pictures;
  for (int copy = 0; copy < std::max(1, sheet.copies); ++copy) {
    pictures.insert(pictures.end(), one_set.begin(), one_set.end());
  }
  return pictures;
}

Placement PicturePlacement(const SheetLayout& sheet, const LabelOrigin& origin,
                           const SheetPicture& picture) {
  Placement place;
  if (picture.form != nullptr) {
    const double length = escp::Inches(picture.form->length);
    place.scale = FitScale(sheet, kPageWidthInches, length);
    place.x_in = origin.x_in + (sheet.shape.width_in - kPageWidthInches * place.scale) / 2;
    place.y_in = origin.y_in + (sheet.shape.height_in - length * place.scale) / 2;
  } else {
    const LabelArea area = AreaOf(sheet.shape);
    place.x_in = origin.x_in + area.x_in;
    place.y_in = origin.y_in + area.y_in;
  }
  return place;
}

void DrawPicture(cairo_t* cr, const SheetLayout& sheet, const LabelOrigin& origin,
                 const SheetPicture& picture, const CellFont& font, const CellFont& bold) {
  const Placement place = PicturePlacement(sheet, origin, picture);
  cairo_save(cr);
  cairo_translate(cr, place.x_in, place.y_in);
  cairo_scale(cr, place.scale, place.scale);
  if (picture.form != nullptr) {
    // The form paints its own paper; only over its own box.
    cairo_rectangle(cr, 0, 0, kPageWidthInches, escp::Inches(picture.form->length));
    cairo_clip(cr);
    DrawForm(cr, *picture.form, font);
  } else {
    cairo_rectangle(cr, 0, 0, picture.layout.box_width_in, picture.layout.box_height_in);
    cairo_clip(cr);
    DrawFittedLabel(cr, picture.layout, *picture.content, picture.page, font, bold);
  }
  cairo_restore(cr);
}

// The pages of one PDF on a cairo surface: labels placed on sheets, or one
// page a form.
class PdfPages {
 public:
  PdfPages(const CellFont& font, std::optional<SheetLayout> sheet, cairo_write_func_t write,
           void* closure, const SheetRunPosition& position = {})
      : font_(font),
        bold_(CellFont::Bold() != nullptr ? *CellFont::Bold() : font),
        sheet_(std::move(sheet)),
        write_(write),
        closure_(closure),
        placed_(position.labels_before),
        from_label_(position.from_label) {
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
    if (!sheet_) {
      const double length = escp::Inches(form.length);
      cairo_pdf_surface_set_size(surface_, kPageWidthInches * kPointsPerInch,
                                 length * kPointsPerInch);
      cairo_save(cr_);
      cairo_scale(cr_, kPointsPerInch, kPointsPerInch);
      DrawForm(cr_, form, font_);
      cairo_restore(cr_);
      cairo_show_page(cr_);
      return Flush() && Ok();
    }
    // A label job's labels are placed once the job is whole: a form that
    // starts another one ends it.
    pending_.push_back(form);
    const std::vector<FormGroup> groups = GroupLabelJobs(pending_);
    if (groups.size() < 2) return Ok();
    for (std::size_t g = 0; g + 1 < groups.size(); ++g) PlaceGroup(groups[g]);
    pending_.erase(pending_.begin(),
                   pending_.begin() + static_cast<std::ptrdiff_t>(groups.back().first));
    return Flush() && Ok();
  }

  bool Finish() {
    if (sheet_) {
      for (const FormGroup& group : GroupLabelJobs(pending_)) PlaceGroup(group);
      pending_.clear();
    }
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
    pages->pending_bytes_.append(reinterpret_cast<const char*>(data), length);
    if (pages->pending_bytes_.size() < kGatherBytes || pages->Flush()) return CAIRO_STATUS_SUCCESS;
    return CAIRO_STATUS_WRITE_ERROR;
  }

  // What is gathered, to the writer; false when it failed. Output left when
  // the pages are destroyed unfinished goes nowhere, as the document is
  // dropped.
  bool Flush() {
    if (pending_bytes_.empty()) return true;
    const cairo_status_t status =
        write_(closure_, reinterpret_cast<const unsigned char*>(pending_bytes_.data()),
               static_cast<unsigned int>(pending_bytes_.size()));
    pending_bytes_.clear();
    return status == CAIRO_STATUS_SUCCESS;
  }

  bool Ok() const {
    return cairo_status(cr_) == CAIRO_STATUS_SUCCESS &&
           cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
  }

  void PlaceGroup(const FormGroup& group) {
    for (const SheetPicture& picture : PicturesOf(pending_, group, *sheet_)) Place(picture);
  }

  void Place(const SheetPicture& picture) {
    const std::size_t index = placed_++;
    // On a sheet printed already.
    if (index < from_label_ || sheet_->origins.empty()) return;
    const std::size_t position = sheet_->skip + index;
    const std::size_t per_sheet = sheet_->origins.size();
    const std::size_t sheet_number = position / per_sheet;
    const LabelOrigin& origin = sheet_->origins[position % per_sheet];
    if (page_open_ && sheet_number != page_sheet_) EndPage();
    page_open_ = true;
    page_sheet_ = sheet_number;
    cairo_save(cr_);
    cairo_scale(cr_, kPointsPerInch, kPointsPerInch);
    DrawPicture(cr_, *sheet_, origin, picture, font_, bold_);
    cairo_restore(cr_);
  }

  void EndPage() {
    if (sheet_->outlines || sheet_->crop_marks) {
      cairo_save(cr_);
      cairo_scale(cr_, kPointsPerInch, kPointsPerInch);
      if (sheet_->outlines) DrawOutlines(cr_, *sheet_);
      if (sheet_->crop_marks) DrawCropMarks(cr_, *sheet_);
      cairo_restore(cr_);
    }
    cairo_show_page(cr_);
    page_open_ = false;
  }

  const CellFont& font_;
  const CellFont& bold_;
  std::optional<SheetLayout> sheet_;
  cairo_write_func_t write_;
  void* closure_;
  std::string pending_bytes_;
  // On sheets: the forms of the label job under way.
  std::vector<escp::Form> pending_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::size_t placed_ = 0;
  std::size_t from_label_ = 0;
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
  SheetLookup lookup;
  if (const std::optional<LabelTemplate> found =
          FindTemplateIn(TemplateFolders(), name, lookup.error)) {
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

SheetLayout SingleLabelSheet(const std::string& name, double width_in, double height_in) {
  SheetLayout layout;
  layout.name = name;
  layout.page_width_in = width_in;
  layout.page_height_in = height_in;
  layout.shape.width_in = width_in;
  layout.shape.height_in = height_in;
  layout.origins = {{0, 0}};
  return layout;
}

bool IsEscpStock(const LabelShape& shape) {
  // Template sizes are decimals read from text (and millimetres): a hair
  // either way is the same stock.
  constexpr double kTolerance = 1.0 / 32;
  return shape.kind == LabelShapeKind::kRectangle &&
         std::abs(shape.width_in - kPageWidthInches) <= kTolerance &&
         shape.height_in >= 1 + 7.0 / 16 - kTolerance &&
         shape.height_in <= kLabelLengthInches + kTolerance;
}

bool CanLayOut(const LabelShape& shape) {
  return shape.kind != LabelShapeKind::kCd && FitArea(shape, 1, AdvanceEm()).fits;
}

bool LaysOut(const SheetLayout& sheet) {
  if (sheet.form == LabelForm::kEscp || !CanLayOut(sheet.shape)) return false;
  return sheet.form == LabelForm::kFitted || !IsEscpStock(sheet.shape);
}

std::optional<std::size_t> NamesPerLabel(const SheetLayout& sheet) {
  if (!LaysOut(sheet)) return std::nullopt;
  // More names than any label holds: the layout is the smallest print's.
  constexpr std::size_t kMoreThanAnyLabel = 1'000'000;
  return FitArea(sheet.shape, kMoreThanAnyLabel, AdvanceEm()).capacity();
}

std::string SheetTreatment(const SheetLayout& sheet) {
  if (LaysOut(sheet)) return "laid out";
  const double scale = FitScale(sheet, kPageWidthInches, kLabelLengthInches);
  if (scale >= 1) return "ESC/P form";
  return "ESC/P form at " + std::to_string(static_cast<int>(std::floor(scale * 100))) + " %";
}

std::vector<std::size_t> LabelsOfJobs(std::span<const escp::Form> forms, const SheetLayout& sheet) {
  std::vector<std::size_t> counts;
  for (const FormGroup& group : GroupLabelJobs(forms)) {
    counts.push_back(PicturesOf(forms, group, sheet).size());
  }
  return counts;
}

std::optional<std::string> SheetFitWarning(const SheetLayout& sheet) {
  if (LaysOut(sheet)) return std::nullopt;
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
                                          const SheetLayout& sheet,
                                          const SheetRunPosition& position) {
  const CellFont* font = CellFont::Default();
  if (font == nullptr || forms.empty() || sheet.origins.empty()) return std::nullopt;
  std::string out;
  bool ok = true;
  {
    PdfPages pages(*font, sheet, AppendToString, &out, position);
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
