#include "host/terminal/private/line_drawing.h"

#include <gtest/gtest.h>

#include <string_view>

#include "dos/cp437.h"

namespace quentaro::host {
namespace {

// Every frame piece, shade and block of code page 437 (its glyphs in
// U+2500-U+259F) has a character of the line-drawing set, so that none
// shows as '?' in a locale without the glyphs; each names a letter acsc can
// hold, and falls back to a plain character that cannot start a control.
TEST(LineDrawingTest, EveryFramePieceShadeAndBlockHasOne) {
  constexpr std::string_view kAcscLetters = "+,-.0`afghijklmnopqrstuvwxyz{|}~";
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    const char32_t glyph = dos::Cp437ToUnicode(byte);
    const std::optional<LineDrawing> drawing = LineDrawingFor(byte);
    if (glyph >= 0x2500 && glyph <= 0x259F) {
      EXPECT_TRUE(drawing.has_value()) << "code " << code;
    }
    if (!drawing) continue;
    EXPECT_NE(kAcscLetters.find(drawing->letter), std::string_view::npos) << "code " << code;
    EXPECT_TRUE(drawing->plain > ' ' && drawing->plain < 0x7F) << "code " << code;
  }
  // The arrows and triangles besides, which the screens use too.
  for (const int code : {0x10, 0x11, 0x18, 0x19, 0x1E, 0x1F}) {
    EXPECT_TRUE(LineDrawingFor(static_cast<std::uint8_t>(code)).has_value()) << "code " << code;
  }
}

}  // namespace
}  // namespace quentaro::host
