/*
 * Works out the column for a text and hands it to TextScreen::PutText. The window functions take
 * their origin from the top record of the stack, so the window meant has to be the top one when
 * they are called. Text is not cut to the window's width.
 */
#include "screen/window_text.h"

namespace quentaro::screen {

namespace {
int Length(std::string_view text) { return static_cast<int>(text.size()); }
std::uint8_t Attr(int attr) { return static_cast<std::uint8_t>(attr); }
}  // namespace

void PutCentred(TextScreen& screen, int row, int left_col, int right_col, std::string_view text,
                int attr) {
  // Both halves round down: five characters between columns 1 and 80 start at 1 + 39 - 2 = 38.
  const int col = left_col + (right_col - left_col) / 2 - Length(text) / 2;
  screen.PutText(row, col, text, Attr(attr));
}

void WindowCentre(WindowStack& windows, int row_offset, std::string_view text) {
  const WindowRecord& w = windows.Top();
  windows.screen().PutText(w.row + row_offset, w.col + w.width / 2 - Length(text) / 2, text,
                           Attr(w.interior_attr));
}

void WindowText(WindowStack& windows, int row_offset, int col_offset, std::string_view text) {
  const WindowRecord& w = windows.Top();
  windows.screen().PutText(w.row + row_offset, w.col + col_offset, text, Attr(w.interior_attr));
}

void FrameCaption(WindowStack& windows, int place, int attr, std::string_view text) {
  const WindowRecord& w = windows.Top();
  if (place < 1 || place > 6) return;
  const int row = place <= 3 ? w.row : w.row + w.height - 1;
  const int n = Length(text);
  int col = 0;
  // Places 1 and 4 give 0, 2 and 5 give 1, 3 and 6 give 2. With a window at column 10, 20 wide, a
  // 4-character caption starts at column 12, 18 or 24.
  switch ((place - 1) % 3) {
    case 0:
      col = w.col + 2;
      break;
    case 1:
      col = w.col + w.width / 2 - n / 2;
      break;
    default:
      col = w.col + w.width - n - 2;
      break;
  }
  windows.screen().PutText(row, col, text, Attr(attr));
}

}  // namespace quentaro::screen
