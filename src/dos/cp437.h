// Code page 437, the PC's character set, and Unicode: what the terminal
// shows for each byte of the screen, and which byte a typed character is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quentaro::dos {

// The glyph for a byte; code 0 shows as a blank, 255 as a no-break space.
char32_t Cp437ToUnicode(std::uint8_t code);

// The byte for a typed character: printable ASCII as itself, the letters,
// symbols and graphics of codes 128-255 by their glyphs; nothing otherwise.
std::optional<std::uint8_t> UnicodeToCp437(char32_t ch);

// Appends a character in UTF-8, the encoding the terminal, the fonts' names
// and the tests' pictures use.
void AppendUtf8(std::string& out, char32_t ch);

}  // namespace quentaro::dos
