#include "render/private/form_drawing.h"

#include <span>
#include <string>
#include <vector>

namespace quentaro::render {

namespace {

using escp::Inches;

// The slant of italics, as a share of the height.
constexpr double kItalicSlant = 0.2;
// An underline is one dot of a 9-pin head, at the bottom of the cell.
constexpr double kUnderlineInches = 1.0 / 72;

// Characters drawn with one font matrix and the same strikes.
bool SameRun(const escp::Glyph& a, const escp::Glyph& b) {
  return a.width == b.width && a.height == b.height && a.style.italic == b.style.italic &&
         a.style.double_strike == b.style.double_strike && a.style.emphasized == b.style.emphasized;
}

void DrawRun(cairo_t* cr, const CellFont& font, std::span<const escp::Glyph> run) {
  const escp::Glyph& first = run.front();
  // The capital's top to the descender's foot fills the cell's height; the
  // advance fills its width.
  const double sy = Inches(first.height) / (font.cap_height() + font.descent());
  const double sx = Inches(first.width) / font.advance();
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, sx, 0, first.style.italic ? -kItalicSlant * sy : 0, sy, 0, 0);
  cairo_set_font_matrix(cr, &matrix);

  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  std::string text;
  glyphs.reserve(run.size());
  clusters.reserve(run.size());
  for (const escp::Glyph& g : run) {
    glyphs.push_back({font.Glyph(g.code), Inches(g.x), Inches(g.top) + font.cap_height() * sy});
    const std::string_view utf8 = font.Utf8(g.code);
    text.append(utf8);
    clusters.push_back({static_cast<int>(utf8.size()), 1});
  }
  cairo_show_text_glyphs(cr, text.data(), static_cast<int>(text.size()), glyphs.data(),
                         static_cast<int>(glyphs.size()), clusters.data(),
                         static_cast<int>(clusters.size()), cairo_text_cluster_flags_t{});

  // The further strikes: the paper moved 1/216 inch for double-strike, the
  // head 1/120 inch for emphasized. Outlines, so the text is there once.
  const double down = first.style.double_strike ? Inches(escp::kDoubleStrikeOffset) : 0;
  const double across = first.style.emphasized ? Inches(escp::kEmphasizedOffset) : 0;
  const double offsets[][2] = {{across, 0}, {0, down}, {across, down}};
  for (const auto& offset : offsets) {
    if (offset[0] == 0 && offset[1] == 0) continue;
    std::vector<cairo_glyph_t> shifted = glyphs;
    for (auto& g : shifted) {
      g.x += offset[0];
      g.y += offset[1];
    }
    cairo_glyph_path(cr, shifted.data(), static_cast<int>(shifted.size()));
    cairo_fill(cr);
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
    while (end < glyphs.size() && SameRun(glyphs[start], glyphs[end])) ++end;
    DrawRun(cr, font, glyphs.subspan(start, end - start));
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
