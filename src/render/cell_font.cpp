#include "render/private/cell_font.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>

#include "platform/cp437.h"

namespace quentaro::render {

namespace {

// Metrics are read at 1000 units to the em, where FreeType's fixed-point
// sizes lose nothing that matters.
constexpr double kMetricsSize = 1000;

std::string Utf8Of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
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
    utf8_[byte] = Utf8Of(platform::Cp437ToUnicode(byte));
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    const auto& text = utf8_[byte];
    if (cairo_scaled_font_text_to_glyphs(scaled, 0, 0, text.data(), static_cast<int>(text.size()),
                                         &glyphs, &count, nullptr, nullptr,
                                         nullptr) == CAIRO_STATUS_SUCCESS &&
        count > 0) {
      glyphs_[byte] = glyphs[0].index;
    }
    cairo_glyph_free(glyphs);
  }

  auto extents_of = [&](std::uint8_t code) {
    cairo_glyph_t glyph{glyphs_[code], 0, 0};
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(scaled, &glyph, 1, &extents);
    return extents;
  };
  advance_ = extents_of('M').x_advance / kMetricsSize;
  cap_height_ = -extents_of('H').y_bearing / kMetricsSize;
  double descent = 0;
  for (const std::uint8_t code : {'g', 'j', 'p', 'q', 'y'}) {
    const auto e = extents_of(code);
    descent = std::max(descent, (e.y_bearing + e.height) / kMetricsSize);
  }
  descent_ = descent;
  cairo_scaled_font_destroy(scaled);
  return advance_ > 0 && cap_height_ > 0;
}

}  // namespace quentaro::render
