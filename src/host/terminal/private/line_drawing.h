// The frames, shades and arrows of code page 437 where the locale cannot
// show their glyphs: the character of the terminal's line-drawing set that
// stands for each (by its letter in terminfo's acsc, the VT100's names),
// and the plain character drawn where the terminal has none. The table
// lies with the terminal rather than beside the code page in dos/: its
// letters are the terminal's vocabulary, and the DOS model knows no
// terminal. Which letters a terminal has, the renderer reads from acsc.
#pragma once

#include <cstdint>
#include <optional>

namespace quentaro::host {

struct LineDrawing {
  char letter;  // in acsc
  char plain;   // where the terminal lacks it
};

// Nothing for a code that is no frame, shade or arrow.
std::optional<LineDrawing> LineDrawingFor(std::uint8_t code);

}  // namespace quentaro::host
