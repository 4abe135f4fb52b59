/*
 * Reads and writes the character and attribute byte pairs of the platform's display memory, with
 * Offset turning a 1-based row and column into a byte position. The writing methods stop at the
 * end of that memory, not at the right edge of a row, so a run that is too wide goes on in the
 * next row. SaveRect and RestoreRect copy rectangles in one shared layout, and ShiftRows is built
 * from the two.
 */
#include "screen/text_screen.h"

#include <algorithm>
#include <cstring>

namespace quentaro::screen {

// The retrace wait of CGA-class adapters has no counterpart on a terminal and
// is left out; it never changed what the cells hold.

std::size_t TextScreen::Offset(int row, int col) const {
  // The row length comes from the platform; with 80 columns, row 2, column 1 is at byte 160.
  const int columns = platform_.BiosColumns();
  return 2 * static_cast<std::size_t>((row - 1) * columns + (col - 1));
}

void TextScreen::PutText(int row, int col, std::string_view text, std::uint8_t attr) {
  auto memory = platform_.DisplayMemory();
  std::size_t at = Offset(row, col);
  for (char c : text) {
    if (at + 1 >= memory.size()) break;  // never past the display page
    memory[at] = static_cast<std::uint8_t>(c);
    memory[at + 1] = attr;
    at += 2;
  }
}

void TextScreen::PutCell(int row, int col, std::uint8_t ch, std::uint8_t attr) {
  auto memory = platform_.DisplayMemory();
  const std::size_t at = Offset(row, col);
  if (at + 1 >= memory.size()) return;
  memory[at] = ch;
  memory[at + 1] = attr;
}

void TextScreen::FillRect(int row, int col, int height, int width, std::uint8_t ch,
                          std::uint8_t attr) {
  auto memory = platform_.DisplayMemory();
  for (int r = 0; r < height; ++r) {
    std::size_t at = Offset(row + r, col);
    for (int c = 0; c < width && at + 1 < memory.size(); ++c, at += 2) {
      memory[at] = ch;
      memory[at + 1] = attr;
    }
  }
}

void TextScreen::PaintAttr(int row, int col, int height, int width, std::uint8_t attr) {
  auto memory = platform_.DisplayMemory();
  for (int r = 0; r < height; ++r) {
    std::size_t at = Offset(row + r, col);
    for (int c = 0; c < width && at + 1 < memory.size(); ++c, at += 2) memory[at + 1] = attr;
  }
}

void TextScreen::ShiftRows(int direction, int row, int col, int height, int width) {
  // The whole block is copied out before any of it is written back, as source and target overlap:
  // three rows at row 5 shifted down land on rows 6 to 8.
  const SavedRect block = SaveRect(row, col, height, width);
  RestoreRect(direction == kShiftDown ? row + 1 : row - 1, col, height, width, block);
}

SavedRect TextScreen::SaveRect(int row, int col, int height, int width) const {
  auto memory = platform_.DisplayMemory();
  // Full size from the start, so row r begins at r * row_bytes even when the display ends early;
  // cells not reached stay zero.
  SavedRect saved(2 * static_cast<std::size_t>(height * width), 0);
  const std::size_t row_bytes = 2 * static_cast<std::size_t>(width);
  for (int r = 0; r < height; ++r) {
    const std::size_t at = Offset(row + r, col);
    if (at >= memory.size()) break;
    const std::size_t n = std::min(row_bytes, memory.size() - at);
    std::memcpy(saved.data() + static_cast<std::size_t>(r) * row_bytes, memory.data() + at, n);
  }
  return saved;
}

void TextScreen::RestoreRect(int row, int col, int height, int width, const SavedRect& saved) {
  auto memory = platform_.DisplayMemory();
  const std::size_t row_bytes = 2 * static_cast<std::size_t>(width);
  for (int r = 0; r < height; ++r) {
    const std::size_t at = Offset(row + r, col);
    const std::size_t from = static_cast<std::size_t>(r) * row_bytes;
    if (at >= memory.size() || from >= saved.size()) break;
    // The shortest of a full row, the rest of the display and the rest of the saved bytes, so a
    // larger rectangle than the saved one reads nothing past its end.
    const std::size_t n = std::min({row_bytes, memory.size() - at, saved.size() - from});
    std::memcpy(memory.data() + at, saved.data() + from, n);
  }
}

std::uint8_t TextScreen::AttrAt(int row, int col) const {
  return platform_.DisplayMemory()[Offset(row, col) + 1];
}

int TextScreen::AttrForeground(int attr) { return attr & 15; }

// The mask drops the blink bit: 0xCF gives background 4.
int TextScreen::AttrBackground(int attr) { return (attr >> 4) & 7; }

}  // namespace quentaro::screen
