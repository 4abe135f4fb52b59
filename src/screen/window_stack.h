// The window stack: pop-up windows drawn over the screen, each saving the
// cells it covers and giving them back when it closes, in the reverse order
// of opening. Also the table of frame styles. The texts placed in and on
// windows are in window_text.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "screen/console.h"
#include "screen/text_screen.h"

namespace quentaro::screen {

struct WindowRecord {
  int row = 0;
  int col = 0;
  int height = 0;
  int width = 0;
  int interior_attr = 0;
  SavedRect saved;
  // Where the cursor stood when the window above this one opened.
  int cursor_row = 1;
  int cursor_col = 1;
};

// Six code page 437 characters: top-left, top-right, bottom-left,
// bottom-right, vertical side, horizontal side. Empty for an unfilled slot.
using FrameStyle = std::string;

inline constexpr int kFrameStyleCount = 21;
inline constexpr int kWindowSlots = 31;  // slot 0 is the bare screen

// The 21 frame styles, filled at start-up.
const std::array<FrameStyle, kFrameStyleCount>& FrameStyles();

// The frame styles by what they draw, each its index in FrameStyles().
// Slots 17 and 20 of the table are not filled, so nothing names them.
enum class FrameKind {
  kBlank = 0,  // blanks: a window without a visible frame
  kSingle = 1,
  kDouble = 2,
  kSingleVerticalDoubleHorizontal = 3,
  kDoubleVerticalSingleHorizontal = 4,
  kSolid = 5,
  kLightShade = 6,
  kMediumShade = 7,
  kDarkShade = 8,
  // The top corners open downward: a window hanging from a line above.
  kSingleHanging = 9,
  kDoubleHanging = 10,
  kSingleVerticalDoubleHorizontalHanging = 11,
  kDoubleVerticalSingleHorizontalHanging = 12,
  // The top corners open sideways: the top line is shared with the box above.
  kSingleJoinedAbove = 13,
  kDoubleJoinedAbove = 14,
  kSingleVerticalDoubleHorizontalJoinedAbove = 15,
  kDoubleVerticalSingleHorizontalJoinedAbove = 16,
  // Double lines, the corners open sideways where sections of a stacked box meet.
  kDoubleStackMiddle = 18,
  kDoubleStackTop = 19,
};

// A window: its frame on rows row to row + height - 1 and columns col to
// col + width - 1, the attribute bytes of its interior and its frame
// (normally ColourScheme values), and the style the frame is drawn in. The
// frame's attribute and style are used only while it is drawn.
struct WindowOptions {
  int row = 0;
  int col = 0;
  int height = 0;
  int width = 0;
  int interior_attr = 0;
  int frame_attr = 0;
  FrameKind frame_style = FrameKind::kBlank;
};

class WindowStack {
 public:
  WindowStack(TextScreen& screen, Console& console) : screen_(screen), console_(console) {}

  // Slot 0's interior attribute: the colours of the screen when no window is
  // open (the cell under the cursor at start-up).
  void SetBaseAttr(int attr) { slots_[0].interior_attr = attr; }

  // Saves the covered cells, draws the frame and a blank interior, and leaves
  // the console cursor in the first interior cell and its colour the
  // interior's. A 31st window is run-time error 9, as the slot table is full.
  void OpenWindow(const WindowOptions& window);
  // Closes the top window, if any, and returns cursor and colour to the
  // window below.
  void CloseWindow();
  // Closes every window, top first, back to the screen as it was under the
  // first one.
  void CloseAllWindows();

  int WindowDepth() const { return depth_; }
  const WindowRecord& Top() const { return slots_[static_cast<std::size_t>(depth_)]; }
  const WindowRecord& Slot(int index) const { return slots_[static_cast<std::size_t>(index)]; }

  TextScreen& screen() { return screen_; }
  Console& console() { return console_; }

 private:
  TextScreen& screen_;
  Console& console_;
  std::array<WindowRecord, kWindowSlots> slots_{};
  int depth_ = 0;
};

// The screen as the program's components use it: the cells, the console and
// the window stack over one platform.
struct Screen {
  explicit Screen(platform::Platform& platform)
      : text(platform), console(text), windows(text, console) {}
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  TextScreen text;
  Console console;
  WindowStack windows;
};

}  // namespace quentaro::screen
