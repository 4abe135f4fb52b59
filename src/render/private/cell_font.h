// The font the virtual printer prints with: DejaVu Sans Mono, by name, read
// from its file through FreeType, so every machine prints the same labels
// whatever its fontconfig calls "monospace". With it come the metrics that
// fit it to a character cell and the glyph of every code page 437 character,
// looked up once.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace quentaro::render {

// How a character stands in the height of its cell, so that all of its ink
// lies inside what the head covers: the font size as a share of the cell's
// height (em units to the cell), and the baseline's depth below the cell's
// top as a share of the cell.
struct VerticalFit {
  double em = 0;
  double baseline = 0;
};

// The one family every document is printed in (Debian: fonts-dejavu-core).
inline constexpr const char* kCellFontFamily = "DejaVu Sans Mono";

enum class FontWeight { kBook, kBold };

// Where the family's files are: Debian's fixed paths first, read without
// asking fontconfig for anything. Only when the file is not there is
// fontconfig asked for the family by its name (never for "monospace"), and
// only a file of that family is taken; nothing when there is none.
std::string FindCellFontFile(FontWeight weight, std::span<const std::string> fixed_paths);
std::span<const std::string> DebianCellFontPaths(FontWeight weight);

class CellFont {
 public:
  // The book and bold fonts for the whole process, found at the first call;
  // nullptr when the font is not installed (Problem() says so).
  static const CellFont* Default();
  static const CellFont* Bold();
  // Why the book font cannot be had, for a message; empty when it can.
  static std::string Problem();

  // The font read from a file, or nullptr when FreeType or cairo cannot use it.
  static std::unique_ptr<CellFont> Load(const std::string& file);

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

  // In ems: how far the font reaches above and below its baseline.
  double ascent() const { return ascent_; }
  double descent() const { return descent_; }

  // What the file says it is.
  const std::string& family() const { return family_; }
  bool bold() const { return bold_; }

 private:
  CellFont() = default;
  bool LoadFile(const std::string& file);

  cairo_font_face_t* face_ = nullptr;
  std::array<unsigned long, 256> glyphs_{};
  std::array<VerticalFit, 256> fits_{};
  double advance_ = 0.6;
  double ascent_ = 0.8;
  double descent_ = 0.2;
  std::string family_;
  bool bold_ = false;
};

}  // namespace quentaro::render
