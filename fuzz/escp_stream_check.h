// The check behind the ESC/P fuzz target: any byte stream must be taken
// without a crash, must place every character on its form, and must give the
// same forms whether it arrives at once or byte by byte with the stream
// ended anywhere. Used by the fuzz target and by the short run in the unit
// tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "escp/interpreter.h"

namespace quentaro::test_support {

inline bool SameGlyph(const escp::Glyph& a, const escp::Glyph& b) {
  return a.code == b.code && a.x == b.x && a.top == b.top && a.width == b.width &&
         a.height == b.height && a.style == b.style;
}

inline bool SameForms(const std::vector<escp::Form>& a, const std::vector<escp::Form>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].length != b[i].length || a[i].glyphs.size() != b[i].glyphs.size()) return false;
    for (std::size_t j = 0; j < a[i].glyphs.size(); ++j) {
      if (!SameGlyph(a[i].glyphs[j], b[i].glyphs[j])) return false;
    }
  }
  return true;
}

// Empty when the stream is handled soundly, else what went wrong.
inline const char* CheckEscpStream(std::span<const std::uint8_t> bytes, escp::PinCount pins) {
  constexpr escp::Units kInch = escp::kUnitsPerInch;
  const auto forms = escp::InterpretStream(bytes, pins);

  std::size_t glyphs = 0;
  for (const auto& form : forms) {
    if (form.length <= 0 || form.length > 22 * kInch) return "form length out of range";
    for (const auto& g : form.glyphs) {
      ++glyphs;
      if (g.x < 0 || g.x > 8 * kInch) return "character outside the carriage";
      // The head is always above the end of the form it prints on; only a
      // subscript sits lower, by half its own height.
      if (g.top < 0 || g.top >= form.length + g.height / 2) return "character outside its form";
      if (g.width <= 0 || g.width > kInch / 2 || g.height <= 0) return "character of no size";
    }
  }
  // At most one character a byte; each form needs at least one byte.
  if (glyphs > bytes.size()) return "more characters than bytes";

  // The same stream a byte at a time, with forms taken as they come.
  escp::Interpreter one_by_one(pins);
  std::vector<escp::Form> collected;
  for (const std::uint8_t byte : bytes) {
    one_by_one.Feed(byte);
    for (auto& form : one_by_one.TakeForms()) collected.push_back(std::move(form));
  }
  one_by_one.Finish();
  for (auto& form : one_by_one.TakeForms()) collected.push_back(std::move(form));
  if (!SameForms(forms, collected)) return "byte-by-byte feeding gives other forms";
  return nullptr;
}

}  // namespace quentaro::test_support
