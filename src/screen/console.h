// The console: a cursor with a current colour over the text screen, for the
// title backdrop, plain messages and the field editor (which needs the
// visible cursor). Windows and menus draw with the direct primitives instead.
#pragma once

#include <cstdint>
#include <string_view>

#include "screen/text_screen.h"

namespace quentaro::screen {

class Console {
 public:
  explicit Console(TextScreen& screen) : screen_(screen) {}

  void Locate(int row, int col);
  // Writes at the cursor in the current colour; the cursor ends behind the
  // last character. A text that runs past column 80 goes on in the next row;
  // nothing is written past the last cell of the screen.
  void Print(std::string_view text);
  // fg 0-31 (16-31: 0-15 blinking), bg 0-15 (used mod 8). Anything else is
  // run-time error 5.
  void SetColour(int fg, int bg);
  void SetColourFromAttr(int attr);
  void Cls();
  void ShowCursor(bool visible);

  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  std::uint8_t AttrAt(int row, int col) const { return screen_.AttrAt(row, col); }
  // The attribute that Print and Cls write.
  std::uint8_t CurrentAttr() const { return attr_; }

 private:
  TextScreen& screen_;
  int row_ = 1;
  int col_ = 1;
  std::uint8_t attr_ = 0x07;
};

}  // namespace quentaro::screen
