#include "render/private/cell_font.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// fontconfig, asked for the font only where its file is not at its Debian
// path, keeps its parsed configuration where LeakSanitizer cannot see
// it (FcFini would free it, but cairo holds the font to the end), so every
// sanitizer run that prints a document would end in a leak report. Only
// LeakSanitizer builds call this. fontconfig has no frame pointers, so its
// stacks end in the library and the suppression has to name the library.
// NOLINTNEXTLINE(bugprone-reserved-identifier, readability-identifier-naming)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// Without the table of suppressions used at exit, which would land on the
// program's own stderr.
// NOLINTNEXTLINE(bugprone-reserved-identifier, readability-identifier-naming)
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace quentaro::render {

namespace {

// FreeType's library for the process: the faces made from it live as long.
FT_Library FreeTypeLibrary() {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    return FT_Init_FreeType(&made) == 0 ? made : nullptr;
  }();
  return library;
}

const cairo_user_data_key_t kFaceKey{};

void DoneFace(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

// fontconfig asked for the family by its name, for a machine where the
// files are somewhere else; a font of another family is never taken.
std::string FontconfigFile(FontWeight weight) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return {};
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kCellFontFamily));
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_WEIGHT, FC_FAMILY, nullptr);
  FcFontSet* fonts = objects != nullptr ? FcFontList(nullptr, pattern, objects) : nullptr;
  const int wanted = weight == FontWeight::kBold ? FC_WEIGHT_BOLD : FC_WEIGHT_BOOK;
  std::string best;
  int best_distance = 0;
  for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    int font_weight = FC_WEIGHT_REGULAR;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(fonts->fonts[i], FC_WEIGHT, 0, &font_weight);
    // Book and regular are one weight here; whatever is nearest wins.
    const int distance = std::abs(font_weight - wanted);
    if (best.empty() || distance < best_distance) {
      best = reinterpret_cast<const char*>(file);
      best_distance = distance;
    }
  }
  if (fonts != nullptr) FcFontSetDestroy(fonts);
  if (objects != nullptr) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return best;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::span<const std::string> DebianCellFontPaths(FontWeight weight) {
  static const std::string kBook[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};
  static const std::string kBold[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"};
  return weight == FontWeight::kBold ? std::span<const std::string>(kBold)
                                     : std::span<const std::string>(kBook);
}

std::string FindCellFontFile(FontWeight weight, std::span<const std::string> fixed_paths) {
  for (const std::string& path : fixed_paths) {
    if (IsRegularFile(path)) return path;
  }
  return FontconfigFile(weight);
}

const CellFont* CellFont::Default() {
  // Kept for the life of the process: every document of a run uses it.
  static const CellFont* const kFont =
      Load(FindCellFontFile(FontWeight::kBook, DebianCellFontPaths(FontWeight::kBook))).release();
  return kFont;
}

const CellFont* CellFont::Bold() {
  static const CellFont* const kFont =
      Load(FindCellFontFile(FontWeight::kBold, DebianCellFontPaths(FontWeight::kBold))).release();
  return kFont;
}

std::string CellFont::Problem() {
  if (Default() != nullptr) return {};
  return std::string("the font ") + kCellFontFamily + " (" +
         DebianCellFontPaths(FontWeight::kBook).front() +
         ", package fonts-dejavu-core) is not installed or cannot be read";
}

std::unique_ptr<CellFont> CellFont::Load(const std::string& file) {
  if (file.empty()) return nullptr;
  std::unique_ptr<CellFont> font(new CellFont);
  if (!font->LoadFile(file)) return nullptr;
  return font;
}

CellFont::~CellFont() {
  if (face_ != nullptr) cairo_font_face_destroy(face_);
}

bool CellFont::LoadFile(const std::string& file) {
  FT_Library library = FreeTypeLibrary();
  if (library == nullptr) return false;
  FT_Face ft_face = nullptr;
  if (FT_New_Face(library, file.c_str(), 0, &ft_face) != 0) return false;
  // The family is checked, not trusted to the file's name.
  if (ft_face->family_name == nullptr || std::strcmp(ft_face->family_name, kCellFontFamily) != 0) {
    FT_Done_Face(ft_face);
    return false;
  }
  family_ = ft_face->family_name;
  bold_ = (ft_face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  if (ft_face->units_per_EM > 0) {
    ascent_ = static_cast<double>(ft_face->ascender) / ft_face->units_per_EM;
    descent_ = -static_cast<double>(ft_face->descender) / ft_face->units_per_EM;
  }
  // A face made from FreeType's own face: cairo reads no fontconfig
  // pattern, so no configuration is consulted.
  face_ = cairo_ft_font_face_create_for_ft_face(ft_face, 0);
  if (cairo_font_face_set_user_data(face_, &kFaceKey, ft_face, DoneFace) != CAIRO_STATUS_SUCCESS) {
    FT_Done_Face(ft_face);
    return false;
  }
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
