// The font the virtual printer prints with: the monospaced font fontconfig
// picks for "monospace", with the metrics that fit it to a character cell
// and the glyph of every code page 437 character looked up once.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quentaro::render {

class CellFont {
 public:
  // The font for the whole process, found at the first call; nullptr when
  // fontconfig knows no font at all.
  static const CellFont* Default();

  ~CellFont();
  CellFont(const CellFont&) = delete;
  CellFont& operator=(const CellFont&) = delete;

  cairo_font_face_t* face() const { return face_; }
  // The glyph and the UTF-8 text of a code page 437 byte.
  unsigned long Glyph(std::uint8_t code) const { return glyphs_[code]; }
  std::string_view Utf8(std::uint8_t code) const { return utf8_[code]; }

  // In units of the em: the advance of every character, the height of a
  // capital above the baseline, the depth of a descender below it.
  double advance() const { return advance_; }
  double cap_height() const { return cap_height_; }
  double descent() const { return descent_; }

 private:
  CellFont() = default;
  bool Load();

  cairo_font_face_t* face_ = nullptr;
  std::array<unsigned long, 256> glyphs_{};
  std::array<std::string, 256> utf8_;
  double advance_ = 0.6;
  double cap_height_ = 0.73;
  double descent_ = 0.24;
};

}  // namespace quentaro::render
