#include "render/private/form_drawing.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace quentaro::render {

namespace {

using escp::Inches;

// The slant of italics, as a share of the height.
constexpr double kItalicSlant = 0.2;
// An underline is one dot of a 9-pin head, at the bottom of the cell.
constexpr double kUnderlineInches = 1.0 / 72;

// Characters drawn with one font matrix and the same strikes.
bool SameRun(const CellFont& font, const escp::Glyph& a, const escp::Glyph& b) {
  return a.width == b.width && a.height == b.height && a.style.italic == b.style.italic &&
         a.style.double_strike == b.style.double_strike &&
         a.style.emphasized == b.style.emphasized && font.Fit(a.code).em == font.Fit(b.code).em;
}

// The further strikes: the paper moved 1/216 inch for double-strike, the
// head 1/120 inch for emphasized.
struct Strikes {
  double across = 0;
  double down = 0;
};

Strikes StrikesOf(const escp::Style& style) {
  return {style.emphasized ? Inches(escp::kEmphasizedOffset) : 0,
          style.double_strike ? Inches(escp::kDoubleStrikeOffset) : 0};
}

// The height of a device pixel in user space on an image; 0 on the vector
// surfaces, which place glyphs exactly.
double RasterPixel(cairo_t* cr) {
  if (cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_IMAGE) return 0;
  double dx = 0;
  double dy = 1;
  cairo_device_to_user_distance(cr, &dx, &dy);
  return std::abs(dy);
}

// Characters of one run drawn with one font matrix: the same fit too.
void DrawGlyphs(cairo_t* cr, const CellFont& font, std::span<const escp::Glyph> run) {
  const escp::Glyph& first = run.front();
  const Strikes strikes = StrikesOf(first.style);
  // Every strike stays in the cell: the first one fills its height less
  // the paper's move for the second, and less a pixel on an image, where
  // cairo puts each glyph on the nearest whole pixel, half a pixel up or
  // down.
  const double pixel = std::min(RasterPixel(cr), Inches(first.height) / 4);
  const double height = Inches(first.height) - strikes.down - pixel;
  const double top_gap = pixel / 2;
  const VerticalFit& fit = font.Fit(first.code);
  const double sy = fit.em * height;
  const double sx = Inches(first.width) / font.advance();
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, sx, 0, first.style.italic ? -kItalicSlant * sy : 0, sy, 0, 0);
  cairo_set_font_matrix(cr, &matrix);

  std::vector<cairo_glyph_t> glyphs;
  glyphs.reserve(run.size());
  for (const escp::Glyph& g : run) {
    glyphs.push_back({font.Glyph(g.code), Inches(g.x),
                      Inches(g.top) + top_gap + font.Fit(g.code).baseline * height});
  }
  // The text a PDF gives for these glyphs is what the font's own character
  // map says they stand for: each was looked up from its character, so the
  // words come back as printed, and cairo is spared a cluster a glyph.
  cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));

  // The further strikes are text too, far smaller and faster in a PDF than
  // outlines, but text that stands for nothing: one cluster of all their
  // glyphs and no characters, which a PDF marks as replaced by the empty
  // string, so the words are found and copied once.
  std::vector<Strikes> offsets;
  if (strikes.across != 0) offsets.push_back({strikes.across, 0});
  if (strikes.down != 0) offsets.push_back({0, strikes.down});
  if (strikes.across != 0 && strikes.down != 0) offsets.push_back(strikes);
  const cairo_text_cluster_t silent{0, static_cast<int>(glyphs.size())};
  for (const Strikes& offset : offsets) {
    std::vector<cairo_glyph_t> shifted = glyphs;
    for (auto& g : shifted) {
      g.x += offset.across;
      g.y += offset.down;
    }
    cairo_show_text_glyphs(cr, "", 0, shifted.data(), static_cast<int>(shifted.size()), &silent, 1,
                           cairo_text_cluster_flags_t{});
  }
}

}  // namespace

void DrawForm(cairo_t* cr, const escp::Form& form, const CellFont& font) {
  cairo_save(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);

  cairo_set_font_face(cr, font.face());
  cairo_font_options_t* options = cairo_font_options_create();
  // Exact cell positions matter more than crisp pixels at one size.
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);

  const std::span<const escp::Glyph> glyphs(form.glyphs);
  std::size_t start = 0;
  while (start < glyphs.size()) {
    std::size_t end = start + 1;
    while (end < glyphs.size() && SameRun(font, glyphs[start], glyphs[end])) ++end;
    DrawGlyphs(cr, font, glyphs.subspan(start, end - start));
    start = end;
  }

  for (const escp::Glyph& g : glyphs) {
    if (!g.style.underline) continue;
    cairo_rectangle(cr, Inches(g.x), Inches(g.top + g.height) - kUnderlineInches, Inches(g.width),
                    kUnderlineInches);
  }
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace quentaro::render
