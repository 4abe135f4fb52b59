#include "render/private/cell_font.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <string>

#include "dos/cp437.h"

namespace quentaro::render {

namespace {

// Metrics are read at 1000 units to the em, where FreeType's fixed-point
// sizes lose nothing that matters.
constexpr double kMetricsSize = 1000;

std::string Utf8Of(char32_t c) {
  std::string out;
  dos::AppendUtf8(out, c);
  return out;
}

// Code page 437's box-drawing, shade and block characters, and the two
// halves of the integral sign.
bool IsJoiningGraphic(int code) {
  return (code >= 0xB0 && code <= 0xDF) || code == 0xF4 || code == 0xF5;
}

}  // namespace

}  // namespace quentaro::render

// fontconfig keeps its parsed configuration where LeakSanitizer cannot see
// it (FcFini would free it, but cairo holds the font to the end), so every
// sanitizer run that prints a document would end in a leak report. Only
// LeakSanitizer builds call this. fontconfig has no frame pointers, so its
// stacks end in the library and the suppression has to name the library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// Without the table of suppressions used at exit, which would land on the
// program's own stderr.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace quentaro::render {

const CellFont* CellFont::Default() {
  // Kept for the life of the process: every document of a run uses it.
  static const CellFont* const font = [] {
    auto* loaded = new CellFont;
    if (!loaded->Load()) {
      delete loaded;
      return static_cast<CellFont*>(nullptr);
    }
    return loaded;
  }();
  return font;
}

CellFont::~CellFont() {
  if (face_ != nullptr) cairo_font_face_destroy(face_);
}

bool CellFont::Load() {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace"));
  if (pattern == nullptr) return false;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return false;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
    FcPatternDestroy(match);
    return false;
  }
  face_ = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);
  if (cairo_font_face_status(face_) != CAIRO_STATUS_SUCCESS) return false;

  cairo_matrix_t font_matrix;
  cairo_matrix_t ctm;
  cairo_matrix_init_scale(&font_matrix, kMetricsSize, kMetricsSize);
  cairo_matrix_init_identity(&ctm);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_scaled_font_t* scaled = cairo_scaled_font_create(face_, &font_matrix, &ctm, options);
  cairo_font_options_destroy(options);
  if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
    cairo_scaled_font_destroy(scaled);
    return false;
  }

  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    const std::string text = Utf8Of(dos::Cp437ToUnicode(byte));
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(scaled, 0, 0, text.data(), static_cast<int>(text.size()),
                                         &glyphs, &count, nullptr, nullptr,
                                         nullptr) == CAIRO_STATUS_SUCCESS &&
        count > 0) {
      glyphs_[byte] = glyphs[0].index;
    }
    cairo_glyph_free(glyphs);
  }

  // Where each glyph's ink reaches, in ems above and below the baseline.
  struct Ink {
    double above = 0;
    double below = 0;
    bool any = false;
  };
  std::array<Ink, 256> ink;
  for (int code = 0; code < 256; ++code) {
    cairo_glyph_t glyph{glyphs_[code], 0, 0};
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(scaled, &glyph, 1, &extents);
    Ink& i = ink[code];
    i.any = extents.width > 0 && extents.height > 0;
    i.above = -extents.y_bearing / kMetricsSize;
    i.below = (extents.y_bearing + extents.height) / kMetricsSize;
    if (code == 'M') advance_ = extents.x_advance / kMetricsSize;
  }
  cairo_scaled_font_destroy(scaled);

  // The frame of a set of glyphs: the highest ink above the baseline and
  // the deepest below it, the baseline between.
  struct Frame {
    double above = 0;
    double below = 0;
  };
  auto frame_of = [&](auto&& in_set) {
    Frame frame;
    for (int code = 0; code < 256; ++code) {
      if (!in_set(code) || !ink[code].any) continue;
      frame.above = std::max(frame.above, ink[code].above);
      frame.below = std::max(frame.below, ink[code].below);
    }
    return frame;
  };
  // Letters and digits share one baseline and one size: the tallest of
  // them reaches the top of the cell, the deepest descender its foot, as
  // on a 9-pin head capitals start at the top pin and descenders end at
  // the bottom one. Round capitals and ascenders overshoot the cap
  // height, so the frame is their ink, not the font's cap height.
  const Frame letters = frame_of([](int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
  // Line and block graphics join the lines above and below: together they
  // fill the whole cell.
  const Frame graphics = frame_of(IsJoiningGraphic);
  const double letters_height = letters.above + letters.below;
  const double graphics_height = graphics.above + graphics.below;
  if (advance_ <= 0 || letters_height <= 0) return false;

  for (int code = 0; code < 256; ++code) {
    VerticalFit& fit = fits_[code];
    if (IsJoiningGraphic(code) && graphics_height > 0) {
      fit = {1 / graphics_height, graphics.above / graphics_height};
      continue;
    }
    // Anything taller or deeper than the letters (accented capitals,
    // brackets, the bar) is printed smaller on the letters' baseline, as
    // a printer squeezes it into the same pins.
    double shrink = 1;
    const Ink& i = ink[code];
    if (i.any && i.above > letters.above) shrink = std::min(shrink, letters.above / i.above);
    if (i.any && i.below > letters.below) shrink = std::min(shrink, letters.below / i.below);
    fit = {shrink / letters_height, letters.above / letters_height};
  }
  return true;
}

}  // namespace quentaro::render
