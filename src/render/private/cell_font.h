// The font the virtual printer prints with: the monospaced font fontconfig
// picks for "monospace", with the metrics that fit it to a character cell
// and the glyph of every code page 437 character looked up once.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>

namespace quentaro::render {

// How a character stands in the height of its cell, so that all of its ink
// lies inside what the head covers: the font size as a share of the cell's
// height (em units to the cell), and the baseline's depth below the cell's
// top as a share of the cell.
struct VerticalFit {
  double em = 0;
  double baseline = 0;
};

class CellFont {
 public:
  // The font for the whole process, found at the first call; nullptr when
  // fontconfig knows no font at all.
  static const CellFont* Default();

  ~CellFont();
  CellFont(const CellFont&) = delete;
  CellFont& operator=(const CellFont&) = delete;

  cairo_font_face_t* face() const { return face_; }
  // The glyph of a code page 437 byte, looked up from its character, so
  // that the font's character map gives the character back for a PDF.
  unsigned long Glyph(std::uint8_t code) const { return glyphs_[code]; }
  const VerticalFit& Fit(std::uint8_t code) const { return fits_[code]; }

  // In units of the em: the advance of every character.
  double advance() const { return advance_; }

 private:
  CellFont() = default;
  bool Load();

  cairo_font_face_t* face_ = nullptr;
  std::array<unsigned long, 256> glyphs_{};
  std::array<VerticalFit, 256> fits_{};
  double advance_ = 0.6;
};

}  // namespace quentaro::render
