/*
 * Shifts all interior rows but one inside the frame, then blanks the row left over.
 */
#include "input/scroll_window_lines.h"

namespace quentaro::input {

void ScrollWindowLines(screen::WindowStack& windows, std::string_view direction) {
  const screen::WindowRecord& top = windows.Top();
  screen::TextScreen& screen = windows.screen();
  const int first = top.row + 1;
  const int last = top.row + top.height - 2;
  const int left = top.col + 1;
  const int width = top.width - 2;
  // The frame takes two rows and the freed row one: height 10 moves 7 rows.
  const int moving = top.height - 3;
  const auto blank_attr = static_cast<std::uint8_t>(top.interior_attr);
  if (direction == "U") {
    // With top.row 5 and height 10, rows 7 to 13 move up and row 13 is blanked.
    screen.ShiftRows(screen::kShiftUp, first + 1, left, moving, width);
    screen.FillRect(last, left, 1, width, ' ', blank_attr);
  } else {
    screen.ShiftRows(screen::kShiftDown, first, left, moving, width);
    screen.FillRect(first, left, 1, width, ' ', blank_attr);
  }
}

}  // namespace quentaro::input
