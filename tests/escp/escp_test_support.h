// Helpers for the ESC/P interpreter tests: streams written as ESC commands
// and text, and glyphs compared with expectations given in inches.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "escp/interpreter.h"

namespace quentaro::test_support {

// ESC, the command letter and its parameter bytes.
inline std::string Esc(int letter, std::initializer_list<int> params = {}) {
  std::string s{'\x1b', static_cast<char>(letter)};
  for (int p : params) s.push_back(static_cast<char>(p));
  return s;
}

inline std::string Ctl(int code) { return std::string(1, static_cast<char>(code)); }

inline std::vector<escp::Form> Interpret(const std::string& stream,
                                         escp::PinCount pins = escp::PinCount::kNine) {
  const std::vector<std::uint8_t> bytes(stream.begin(), stream.end());
  return escp::InterpretStream(bytes, pins);
}

inline std::vector<escp::Glyph> AllGlyphs(const std::vector<escp::Form>& forms) {
  std::vector<escp::Glyph> all;
  for (const auto& form : forms) all.insert(all.end(), form.glyphs.begin(), form.glyphs.end());
  return all;
}

// The style as letters: D double-strike, E emphasized, I italic,
// U underline, W double width, C condensed, Q letter quality,
// ^ superscript, _ subscript; sorted, so expectations may be in any order.
inline std::string Flags(const escp::Style& s) {
  std::string f;
  if (s.double_strike) f += 'D';
  if (s.emphasized) f += 'E';
  if (s.italic) f += 'I';
  if (s.underline) f += 'U';
  if (s.double_width) f += 'W';
  if (s.condensed) f += 'C';
  if (s.letter_quality) f += 'Q';
  if (s.script == escp::Script::kSuperscript) f += '^';
  if (s.script == escp::Script::kSubscript) f += '_';
  std::sort(f.begin(), f.end());
  return f;
}

inline std::string Sorted(std::string s) {
  std::sort(s.begin(), s.end());
  return s;
}

// An expected glyph: character, cell left and top, width and height in
// inches, and the style letters of Flags.
struct ExpectedGlyph {
  char code;
  double x_in;
  double top_in;
  double width_in;
  double height_in;
  const char* flags;
};

inline constexpr double kTolerance = 1e-9;
inline constexpr double kNinePinHeight = 9.0 / 72;

inline void ExpectGlyphs(const std::vector<escp::Glyph>& got,
                         const std::vector<ExpectedGlyph>& want, const std::string& name) {
  ASSERT_EQ(got.size(), want.size()) << "case: " << name;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& g = got[i];
    const auto& w = want[i];
    EXPECT_EQ(g.code, static_cast<std::uint8_t>(w.code)) << "glyph " << i << " case: " << name;
    EXPECT_NEAR(escp::Inches(g.x), w.x_in, kTolerance) << "x of glyph " << i << " case: " << name;
    EXPECT_NEAR(escp::Inches(g.top), w.top_in, kTolerance)
        << "top of glyph " << i << " case: " << name;
    EXPECT_NEAR(escp::Inches(g.width), w.width_in, kTolerance)
        << "width of glyph " << i << " case: " << name;
    EXPECT_NEAR(escp::Inches(g.height), w.height_in, kTolerance)
        << "height of glyph " << i << " case: " << name;
    EXPECT_EQ(Flags(g.style), Sorted(w.flags)) << "style of glyph " << i << " case: " << name;
  }
}

}  // namespace quentaro::test_support
