// The PC text screen as the rest of the program sees it: 25 rows of cells
// (character, attribute) in the platform's display memory, addressed 1-based,
// with the direct primitives that write attribute bytes unchanged and never
// move the cursor. The console (cursor and colour) is in console.h.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace quentaro::screen {

// Bit 7 of an attribute: the character blinks (on a display set to blink).
inline constexpr std::uint8_t kBlinkBit = 0x80;

// The cells of a rectangle row by row, each as character then attribute.
// It carries no coordinates: whoever restores it passes them again.
using SavedRect = std::vector<std::uint8_t>;

// ShiftRows moves the block down for this direction code ("D"), up for any
// other.
inline constexpr int kShiftDown = 68;
inline constexpr int kShiftUp = 85;

class TextScreen {
 public:
  explicit TextScreen(platform::Platform& platform) : platform_(platform) {}

  // Writes text into consecutive cells from (row, col); past the last column
  // it goes on at column 1 of the next row, as display memory is laid out.
  void PutText(int row, int col, std::string_view text, std::uint8_t attr);
  void PutCell(int row, int col, std::uint8_t ch, std::uint8_t attr);
  void FillRect(int row, int col, int height, int width, std::uint8_t ch, std::uint8_t attr);
  // Sets only the attribute bytes; the characters stay.
  void PaintAttr(int row, int col, int height, int width, std::uint8_t attr);
  // Moves the rectangle one row down (kShiftDown) or up (any other code).
  // The row it leaves keeps its old contents.
  void ShiftRows(int direction, int row, int col, int height, int width);
  SavedRect SaveRect(int row, int col, int height, int width) const;
  void RestoreRect(int row, int col, int height, int width, const SavedRect& saved);

  std::uint8_t AttrAt(int row, int col) const;

  static int AttrForeground(int attr);
  static int AttrBackground(int attr);

  platform::Platform& platform() { return platform_; }

 private:
  std::size_t Offset(int row, int col) const;

  platform::Platform& platform_;
};

}  // namespace quentaro::screen
