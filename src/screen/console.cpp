/*
 * Keeps a cursor position and a current attribute over the text screen and passes cursor moves on
 * to the hardware cursor, so a colour must be set before the Print or Cls that should use it.
 */
#include "screen/console.h"

#include "dos/run_time_error.h"

namespace quentaro::screen {

using platform::kScreenColumns;
using platform::kScreenRows;

void Console::Locate(int row, int col) {
  row_ = row;
  col_ = col;
  screen_.platform().SetHardwareCursor(row, col);
}

void Console::Print(std::string_view text) {
  for (char c : text) {
    if (row_ > kScreenRows) break;
    screen_.PutCell(row_, col_, static_cast<std::uint8_t>(c), attr_);
    if (++col_ > kScreenColumns && row_ < kScreenRows) {
      col_ = 1;
      ++row_;
    }
  }
  // Only the last row doesn't wrap, so filling it leaves the column at 81.
  if (col_ > kScreenColumns) col_ = kScreenColumns;
  screen_.platform().SetHardwareCursor(row_, col_);
}

void Console::SetColour(int fg, int bg) {
  // Checked before the store, so a refused colour leaves the current one in force.
  if (fg < 0 || fg > 31 || bg < 0 || bg > 15) {
    throw dos::RunTimeError(dos::ErrorNumber::kIllegalFunctionCall, dos::ErrorPlace::kSetColour);
  }
  // For example, fg 20 on bg 9 gives 4 + 16 + 0x80 = 0x94.
  attr_ = static_cast<std::uint8_t>((fg % 16) + 16 * (bg % 8) + (fg >= 16 ? kBlinkBit : 0));
}

void Console::SetColourFromAttr(int attr) {
  // A blinking start-up cell comes back as a bright, steady foreground.
  int fg = TextScreen::AttrForeground(attr);
  if (attr & kBlinkBit) fg |= 8;
  SetColour(fg, TextScreen::AttrBackground(attr));
}

void Console::Cls() {
  screen_.FillRect(1, 1, kScreenRows, kScreenColumns, ' ', attr_);
  // FillRect doesn't move the cursor, so it is sent home here.
  Locate(1, 1);
}

void Console::ShowCursor(bool visible) { screen_.platform().SetCursorVisible(visible); }

}  // namespace quentaro::screen
