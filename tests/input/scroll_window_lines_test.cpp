#include "input/scroll_window_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "labels/label_windows.h"
#include "screen/colour_scheme.h"
#include "support/scripted_platform.h"

namespace quentaro::input {
namespace {

using test_support::ScriptedPlatform;

// The selection window: row 3, column 33, 15 high, 16 wide; interior rows
// 4-16, columns 34-47. Each interior row holds its own letters in its own
// attribute so that a moved row can be told from the others.
struct ListWindow {
  static constexpr int kInterior = screen::kColourScheme.MenuAttr;
  ListWindow() {
    screen.windows.OpenWindow(labels::SelectionWindow(screen::kColourScheme));
    for (int r = 4; r <= 16; ++r) {
      screen.text.PutText(r, 34, RowText(r), RowAttr(r));
    }
    screen.console.Locate(20, 5);
    screen.console.SetColour(14, 1);
  }
  static std::string RowText(int r) { return std::string(14, static_cast<char>('A' + r)); }
  static std::uint8_t RowAttr(int r) { return static_cast<std::uint8_t>(0x20 + r); }
  // Rows 2-18, columns 32-49: the window, its frame and one cell around it.
  static constexpr test_support::Region kAround = {.row = 2, .col = 32, .height = 17, .width = 18};
  // Each row's own attribute shows as its letter; the frame as #, the
  // interior's blank as _, the screen around as '.'.
  static test_support::AttrLegend Legend() {
    test_support::AttrLegend legend = {{'#', 0x1F}, {'_', kInterior}, {'.', 0x07}};
    for (int r = 4; r <= 16; ++r) legend.emplace_back(static_cast<char>('A' + r), RowAttr(r));
    return legend;
  }
  ScriptedPlatform platform;
  screen::Screen screen{platform};
};

// What the window shows after a scroll up: each row holds the one below
// it, the last row is blank.
// clang-format off
const test_support::Picture kUpChars = {
    "                  ",
    " ╔══════════════╗ ",
    " ║FFFFFFFFFFFFFF║ ",
    " ║GGGGGGGGGGGGGG║ ",
    " ║HHHHHHHHHHHHHH║ ",
    " ║IIIIIIIIIIIIII║ ",
    " ║JJJJJJJJJJJJJJ║ ",
    " ║KKKKKKKKKKKKKK║ ",
    " ║LLLLLLLLLLLLLL║ ",
    " ║MMMMMMMMMMMMMM║ ",
    " ║NNNNNNNNNNNNNN║ ",
    " ║OOOOOOOOOOOOOO║ ",
    " ║PPPPPPPPPPPPPP║ ",
    " ║QQQQQQQQQQQQQQ║ ",
    " ║              ║ ",
    " ╚══════════════╝ ",
    "                  ",
};
const test_support::Picture kUpAttrs = {
    "..................",
    ".################.",
    ".#FFFFFFFFFFFFFF#.",
    ".#GGGGGGGGGGGGGG#.",
    ".#HHHHHHHHHHHHHH#.",
    ".#IIIIIIIIIIIIII#.",
    ".#JJJJJJJJJJJJJJ#.",
    ".#KKKKKKKKKKKKKK#.",
    ".#LLLLLLLLLLLLLL#.",
    ".#MMMMMMMMMMMMMM#.",
    ".#NNNNNNNNNNNNNN#.",
    ".#OOOOOOOOOOOOOO#.",
    ".#PPPPPPPPPPPPPP#.",
    ".#QQQQQQQQQQQQQQ#.",
    ".#______________#.",
    ".################.",
    "..................",
};
// clang-format on

// After a scroll down: each row holds the one above it, the first is blank.
// clang-format off
const test_support::Picture kDownChars = {
    "                  ",
    " ╔══════════════╗ ",
    " ║              ║ ",
    " ║EEEEEEEEEEEEEE║ ",
    " ║FFFFFFFFFFFFFF║ ",
    " ║GGGGGGGGGGGGGG║ ",
    " ║HHHHHHHHHHHHHH║ ",
    " ║IIIIIIIIIIIIII║ ",
    " ║JJJJJJJJJJJJJJ║ ",
    " ║KKKKKKKKKKKKKK║ ",
    " ║LLLLLLLLLLLLLL║ ",
    " ║MMMMMMMMMMMMMM║ ",
    " ║NNNNNNNNNNNNNN║ ",
    " ║OOOOOOOOOOOOOO║ ",
    " ║PPPPPPPPPPPPPP║ ",
    " ╚══════════════╝ ",
    "                  ",
};
const test_support::Picture kDownAttrs = {
    "..................",
    ".################.",
    ".#______________#.",
    ".#EEEEEEEEEEEEEE#.",
    ".#FFFFFFFFFFFFFF#.",
    ".#GGGGGGGGGGGGGG#.",
    ".#HHHHHHHHHHHHHH#.",
    ".#IIIIIIIIIIIIII#.",
    ".#JJJJJJJJJJJJJJ#.",
    ".#KKKKKKKKKKKKKK#.",
    ".#LLLLLLLLLLLLLL#.",
    ".#MMMMMMMMMMMMMM#.",
    ".#NNNNNNNNNNNNNN#.",
    ".#OOOOOOOOOOOOOO#.",
    ".#PPPPPPPPPPPPPP#.",
    ".################.",
    "..................",
};
// clang-format on

TEST(ScrollWindowLines, ShiftsTheInteriorByOneRowAndBlanksTheFreedRow) {
  struct Case {
    const char* name;
    const char* direction;
    const test_support::Picture* chars;
    const test_support::Picture* attrs;
  } cases[] = {
      {"U moves up", "U", &kUpChars, &kUpAttrs},
      {"D moves down", "D", &kDownChars, &kDownAttrs},
      {"any other text moves down", "X", &kDownChars, &kDownAttrs},
      {"a small u is not U", "u", &kDownChars, &kDownAttrs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListWindow w;
    ScrollWindowLines(w.screen.windows, c.direction);
    test_support::ExpectPicture(w.platform.Chars(ListWindow::kAround), *c.chars);
    test_support::ExpectPicture(w.platform.Attrs(ListWindow::Legend(), ListWindow::kAround),
                                *c.attrs);
    EXPECT_EQ(w.screen.console.CursorRow(), 20);
    EXPECT_EQ(w.screen.console.CursorCol(), 5);
    EXPECT_EQ(w.screen.console.CurrentAttr(), 0x1E);
  }
}

}  // namespace
}  // namespace quentaro::input
