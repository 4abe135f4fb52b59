#include "screen/window_stack.h"

#include "dos/run_time_error.h"

namespace quentaro::screen {

namespace {

std::string Codes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}

}  // namespace

const std::array<FrameStyle, kFrameStyleCount>& FrameStyles() {
  // clang-format off
  static const std::array<FrameStyle, kFrameStyleCount> kStyles = {
      Codes({32, 32, 32, 32, 32, 32}),         //  0 blanks: no visible frame
      Codes({218, 191, 192, 217, 179, 196}),   //  1 single line
      Codes({201, 187, 200, 188, 186, 205}),   //  2 double line
      Codes({213, 184, 212, 190, 179, 205}),   //  3 single vertical, double horizontal
      Codes({214, 183, 211, 189, 186, 196}),   //  4 double vertical, single horizontal
      Codes({219, 219, 219, 219, 219, 219}),   //  5 solid block
      Codes({176, 176, 176, 176, 176, 176}),   //  6 light shade
      Codes({177, 177, 177, 177, 177, 177}),   //  7 medium shade
      Codes({178, 178, 178, 178, 178, 178}),   //  8 dark shade
      Codes({194, 194, 192, 217, 179, 196}),   //  9 single, hanging from a line above
      Codes({203, 203, 200, 188, 186, 205}),   // 10 double form of 9
      Codes({209, 209, 212, 190, 179, 205}),   // 11 single vertical, double horizontal form of 9
      Codes({210, 210, 211, 189, 186, 196}),   // 12 double vertical, single horizontal form of 9
      Codes({195, 180, 192, 217, 179, 196}),   // 13 single, top line shared with the box above
      Codes({204, 185, 200, 188, 186, 205}),   // 14 double form of 13
      Codes({198, 181, 212, 190, 179, 205}),   // 15 single vertical, double horizontal form of 13
      Codes({199, 182, 211, 189, 186, 196}),   // 16 double vertical, single horizontal form of 13
      "",                                      // 17 not filled
      Codes({204, 185, 204, 185, 186, 205}),   // 18 middle section of a stacked box
      Codes({201, 187, 204, 185, 186, 205}),   // 19 top section of a stacked box
      "",                                      // 20 not filled
  };
  // clang-format on
  return kStyles;
}

void WindowStack::OpenWindow(const WindowOptions& window) {
  const int row = window.row;
  const int col = window.col;
  const int height = window.height;
  const int width = window.width;
  if (depth_ + 1 >= kWindowSlots) {
    throw dos::RunTimeError(dos::ErrorNumber::kSubscriptOutOfRange, dos::ErrorPlace::kTableStore);
  }
  WindowRecord& below = slots_[static_cast<std::size_t>(depth_)];
  below.cursor_row = console_.CursorRow();
  below.cursor_col = console_.CursorCol();
  ++depth_;
  WindowRecord& slot = slots_[static_cast<std::size_t>(depth_)];
  slot.row = row;
  slot.col = col;
  slot.height = height;
  slot.width = width;
  slot.interior_attr = window.interior_attr;
  slot.saved = screen_.SaveRect(row, col, height, width);

  const int bottom = row + height - 1;
  const int right = col + width - 1;
  // An unfilled style draws blanks rather than reading past its end.
  const FrameStyle& chosen = FrameStyles()[static_cast<std::size_t>(window.frame_style)];
  const FrameStyle& style =
      chosen.size() == 6 ? chosen : FrameStyles()[static_cast<std::size_t>(FrameKind::kBlank)];
  auto ch = [&](int i) { return static_cast<std::uint8_t>(style[static_cast<std::size_t>(i)]); };
  const auto fa = static_cast<std::uint8_t>(window.frame_attr);
  screen_.PutCell(bottom, right, ch(3), fa);
  screen_.PutCell(bottom, col, ch(2), fa);
  screen_.PutCell(row, right, ch(1), fa);
  screen_.PutCell(row, col, ch(0), fa);
  for (int c = col + 1; c <= right - 1; ++c) screen_.PutCell(row, c, ch(5), fa);
  for (int c = col + 1; c <= right - 1; ++c) screen_.PutCell(bottom, c, ch(5), fa);
  for (int r = row + 1; r <= bottom - 1; ++r) screen_.PutCell(r, col, ch(4), fa);
  for (int r = row + 1; r <= bottom - 1; ++r) screen_.PutCell(r, right, ch(4), fa);
  if (height > 2 && width > 2) {
    screen_.FillRect(row + 1, col + 1, height - 2, width - 2, ' ',
                     static_cast<std::uint8_t>(window.interior_attr));
  }
  console_.Locate(row + 1, col + 1);
  console_.SetColourFromAttr(window.interior_attr);
}

void WindowStack::CloseWindow() {
  if (depth_ == 0) return;
  WindowRecord& top = slots_[static_cast<std::size_t>(depth_)];
  screen_.RestoreRect(top.row, top.col, top.height, top.width, top.saved);
  top.saved.clear();
  top.saved.shrink_to_fit();
  --depth_;
  const WindowRecord& now = slots_[static_cast<std::size_t>(depth_)];
  console_.Locate(now.cursor_row, now.cursor_col);
  console_.SetColourFromAttr(now.interior_attr);
}

void WindowStack::CloseAllWindows() {
  while (depth_ > 0) CloseWindow();
}

}  // namespace quentaro::screen
