#include "input/scroll_window_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scripted_platform.h"

namespace quentaro::input {
namespace {

using test_support::ScriptedPlatform;

// The selection window: row 3, column 33, 15 high, 16 wide; interior rows
// 4-16, columns 34-47. Each interior row holds its own letters in its own
// attribute so that a moved row can be told from the others.
struct ListWindow {
  static constexpr int kInterior = 0x1E;
  ListWindow() {
    screen.windows.OpenWindow(3, 33, 15, 16, kInterior, 0x1F, 2);
    for (int r = 4; r <= 16; ++r) {
      screen.text.PutText(r, 34, RowText(r), RowAttr(r));
    }
    screen.console.Locate(20, 5);
    screen.console.SetColour(14, 1);
  }
  static std::string RowText(int r) { return std::string(14, static_cast<char>('A' + r)); }
  static std::uint8_t RowAttr(int r) { return static_cast<std::uint8_t>(0x20 + r); }
  // Rows 2-18, columns 32-49: the window, its frame and one cell around it.
  std::string Around() const {
    std::string s;
    for (int r = 2; r <= 18; ++r) {
      for (int c = 32; c <= 49; ++c) {
        if (r >= 4 && r <= 16 && c >= 34 && c <= 47) continue;
        s.push_back(static_cast<char>(platform.Char(r, c)));
        s.push_back(static_cast<char>(platform.Attr(r, c)));
      }
    }
    return s;
  }
  ScriptedPlatform platform;
  screen::Screen screen{platform};
};

TEST(ScrollWindowLines, ShiftsTheInteriorByOneRowAndBlanksTheFreedRow) {
  struct Case {
    const char* name;
    const char* direction;
    int moved;     // the old row shown on a row r is r + moved
    int free_row;  // the row left blank
  } cases[] = {
      {"U moves up", "U", +1, 16},
      {"D moves down", "D", -1, 4},
      {"any other text moves down", "X", -1, 4},
      {"a small u is not U", "u", -1, 4},
  };
  for (const Case& c : cases) {
    ListWindow w;
    const std::string around = w.Around();
    ScrollWindowLines(w.screen.windows, c.direction);
    for (int r = 4; r <= 16; ++r) {
      if (r == c.free_row) {
        EXPECT_EQ(w.platform.Text(r, 34, 47), std::string(14, ' ')) << "case: " << c.name;
        for (int col = 34; col <= 47; ++col) {
          EXPECT_EQ(w.platform.Attr(r, col), ListWindow::kInterior) << "case: " << c.name;
        }
        continue;
      }
      EXPECT_EQ(w.platform.Text(r, 34, 47), ListWindow::RowText(r + c.moved))
          << "row " << r << " case: " << c.name;
      EXPECT_EQ(w.platform.Attr(r, 34), ListWindow::RowAttr(r + c.moved))
          << "row " << r << " case: " << c.name;
      EXPECT_EQ(w.platform.Attr(r, 47), ListWindow::RowAttr(r + c.moved))
          << "row " << r << " case: " << c.name;
    }
    EXPECT_EQ(w.Around(), around) << "frame and outside touched, case: " << c.name;
    EXPECT_EQ(w.screen.console.CursorRow(), 20) << "case: " << c.name;
    EXPECT_EQ(w.screen.console.CursorCol(), 5) << "case: " << c.name;
    EXPECT_EQ(w.screen.console.CurrentAttr(), 0x1E) << "case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::input
