/*
 * Runs BarMenu over a three-item drive menu on a scripted platform and checks the choice, the link
 * fields, default_item and what is drawn. The DriveMenu fixture opens the window and joins screen
 * and key reader to one platform; a test queues its input as a script before the call. Drawing is
 * compared as pictures of characters and of attribute letters, after the call or from a hook that
 * runs while the menu waits. A choice of 0 has several causes, so tests also look at
 * MenuNotCancelled, MenuStep and default_item to tell them apart.
 */
#include "input/bar_menu.h"

#include <gtest/gtest.h>

#include <vector>

#include "flow/title_screen.h"
#include "screen/colour_scheme.h"
#include "support/scripted_platform.h"

namespace quentaro::input {
namespace {

using test_support::ScriptedPlatform;

// The drive menu: window at row 14, column 34, 6 high, 13 wide, items ""
// "DRIVE A" "DRIVE B" on rows 15-17, style-2 highlight over columns 36-44.
struct DriveMenu {
  DriveMenu() {
    items.Set(1, "");
    items.Set(2, "DRIVE A");
    items.Set(3, "DRIVE B");
    screen.windows.OpenWindow(flow::DriveMenuWindow(screen::kColourScheme));
  }
  // Clears choice but leaves default_item alone, so the menu starts on the item default_item
  // names: 2, DRIVE A, in a new fixture.
  std::int16_t Run(const char* script) {
    platform.Script(script);
    choice = 0;
    BarMenu(screen.windows, keys, link, Options(HighlightStyle::kText), choice, default_item);
    return choice;
  }
  // The flags start at item 1 while the vector starts at index 0, so the leading false belongs to
  // the blank first item. Tests vary just the style and these flags.
  BarMenuOptions Options(HighlightStyle style, std::vector<bool> selectable = {false, true, true}) {
    return {.items = items,
            .selectable = std::move(selectable),
            .count = 3,
            .highlight_attr = 0x0F,
            .letter_attr = kLetterAttr,
            .disabled_attr = 0,
            .highlight_style = style,
            .mark_letters = true};
  }
  static constexpr int kMenuAttr = screen::kColourScheme.MenuAttr;
  static constexpr int kLetterAttr = 0x1F;
  // Members are built in the order they are declared: platform has to stand before screen and
  // keys, and present and step before keys, because they are passed to those constructors.
  ScriptedPlatform platform;
  screen::Screen screen{platform};
  std::int16_t present = 0, step = 0;
  KeyReader keys{platform, present, step};
  MenuLink link;
  dos::StringTable items{0, 10, dos::ErrorPlace::kMenuItemsStore};
  std::int16_t choice = 0;
  std::int16_t default_item = 2;
};

// The drive menu's window and a cell round it.
constexpr test_support::Region kAroundTheMenu{.row = 13, .col = 33, .height = 8, .width = 15};
// Turns attributes into the letters used in the pictures. The value for H must match the
// highlight_attr given in Options, or the highlight would not be recognised.
const test_support::AttrLegend kLegend = {
    {'.', 0x07},                    // the screen outside
    {'f', 0x0B},                    // the frame
    {'m', DriveMenu::kMenuAttr},    // the interior
    {'L', DriveMenu::kLetterAttr},  // first letters
    {'H', 0x0F},                    // the highlight
};

// Item 1 cannot be selected, so moving past either end skips it: Up from 2 passes 1 and wraps to
// 3, and Down from 3 wraps past 1 to 2.
TEST(BarMenu, DriveMenuKeys) {
  struct Case {
    const char* name;
    const char* script;
    std::int16_t choice;
  } cases[] = {
      {"Enter takes the start item", "Enter", 2},
      {"Up from A wraps to B over the blank row", "Up Enter", 3},
      {"Down from B wraps to A", "Down Down Enter", 2},
      {"Home", "Down Home Enter", 2},
      {"End", "End Enter", 3},
      {"d chooses the last item starting with it", "Text:d", 3},
      {"D too", "Text:D", 3},
      {"other letters do nothing", "Text:a Text:b Text:x Enter", 2},
      {"Esc", "Esc", 0},
      {"Left and Right do nothing while no option list is active", "Left Right Enter", 2},
      {"keys without a use, Alt+D among them, do nothing", "Unnamed F11 F12 Scan:32 Enter", 2},
  };
  for (const Case& c : cases) {
    DriveMenu m;
    EXPECT_EQ(m.Run(c.script), c.choice) << "case: " << c.name;
    // Esc is the one case here with choice 0, and it alone leaves MenuNotCancelled at 0; taking an
    // item sets it to -1.
    EXPECT_EQ(m.link.MenuNotCancelled, c.choice == 0 ? 0 : -1) << "case: " << c.name;
    // Choosing by letter also moves default_item to the chosen item, 3. Enter does not: "Up Enter"
    // returns 3 and leaves it at 2. The test on choice is needed because the script of useless
    // letters starts with T as well but ends with Enter on item 2.
    EXPECT_EQ(m.default_item, c.script[0] == 'T' && c.choice == 3 ? 3 : 2) << "case: " << c.name;
  }
}

TEST(BarMenu, DrawsItemsLettersAndTheHighlight) {
  DriveMenu m;
  // clang-format off
  const test_support::Picture chars = {
      "               ",
      " ╔═══════════╗ ",
      " ║           ║ ",
      " ║  DRIVE A  ║ ",
      " ║  DRIVE B  ║ ",
      " ║           ║ ",
      " ╚═══════════╝ ",
      "               ",
  };
  // The picture starts at column 33, so the highlight at offsets 3 to 11 covers columns 36 to 44:
  // the seven characters of the text and one cell either side. It hides the letter mark of its own
  // row, which is why L appears just on the other one.
  const test_support::Picture attrs = {
      "...............",
      ".fffffffffffff.",
      ".fmmmmmmmmmmmf.",
      ".fmHHHHHHHHHmf.",
      ".fmmLmmmmmmmmf.",
      ".fmmmmmmmmmmmf.",
      ".fffffffffffff.",
      "...............",
  };
  // clang-format on
  bool checked = false;
  // Looks at the screen during the first wait, before Down has moved the highlight off the start
  // item; later waits are ignored.
  m.platform.on_wait = [&](ScriptedPlatform& p) {
    if (p.waits != 1) return;
    checked = true;
    test_support::ExpectPicture(p.Chars(kAroundTheMenu), chars);
    test_support::ExpectPicture(p.Attrs(kLegend, kAroundTheMenu), attrs);
  };
  m.Run("Down Enter");
  // Without this the test would pass unnoticed if the hook never ran.
  EXPECT_TRUE(checked);
  // The highlight moved to B; A's row is back to the interior with its letter mark.
  // clang-format off
  const test_support::Picture attrs_after = {
      "...............",
      ".fffffffffffff.",
      ".fmmmmmmmmmmmf.",
      ".fmmLmmmmmmmmf.",
      ".fmHHHHHHHHHmf.",
      ".fmmmmmmmmmmmf.",
      ".fffffffffffff.",
      "...............",
  };
  // clang-format on
  test_support::ExpectPicture(m.platform.Attrs(kLegend, kAroundTheMenu), attrs_after);
}

TEST(BarMenu, LeftAndRightEndItWhileAnOptionListIsActive) {
  DriveMenu m;
  m.link.MenuBarActive = -1;
  // Down moves to item 3, then Left ends the menu with no choice but keeps that position in
  // default_item. MenuNotCancelled is -1, unlike after Esc, and MenuStep gives the direction: -1
  // for Left, 1 for Right.
  EXPECT_EQ(m.Run("Down Left"), 0);
  EXPECT_EQ(m.link.MenuStep, -1);
  EXPECT_EQ(m.default_item, 3);
  EXPECT_EQ(m.link.MenuNotCancelled, -1);
  DriveMenu r;
  r.link.MenuBarActive = -1;
  EXPECT_EQ(r.Run("Right"), 0);
  EXPECT_EQ(r.link.MenuStep, 1);
  EXPECT_EQ(r.default_item, 2);
}

TEST(BarMenu, NothingSelectableReturnsAtOnce) {
  DriveMenu m;
  m.platform.Script("Enter");
  std::int16_t choice = 0;
  std::int16_t default_item = 2;
  BarMenu(m.screen.windows, m.keys, m.link, m.Options(HighlightStyle::kText, {false, false, false}),
          choice, default_item);
  EXPECT_EQ(choice, 0);
  EXPECT_EQ(default_item, 0);
  EXPECT_EQ(m.link.MenuNotCancelled, 0);
  // The queued Enter is still there, which shows that the menu returned without reading a key.
  // default_item has gone from 2 to 0, as there is no item to start on.
  EXPECT_EQ(m.platform.StepsLeft(), 1u);
}

TEST(BarMenu, AStartOnAnUnselectableItemMovesToTheNextAndMouseMoveComesBeforeEnter) {
  DriveMenu m;
  m.present = -1;
  m.step = 1;
  m.platform.mouse_installed = true;
  m.choice = 1;
  // Button and movement come in one step, so the result shows their order: had the button counted
  // first, item 2 would have been chosen instead of 3.
  m.platform.Script("Buttons:1&MouseTo:12,40");
  std::int16_t choice = 1;
  BarMenu(m.screen.windows, m.keys, m.link, m.Options(HighlightStyle::kText), choice,
          m.default_item);
  EXPECT_EQ(choice, 3);  // started on A (item 1 is blank), the move went down, Enter took it
}

}  // namespace
}  // namespace quentaro::input

namespace quentaro::input {
namespace {

TEST(BarMenu, HighlightShapesAreDrawnAndRemoved) {
  // Drive menu window (columns 34-46, interior 35-45); "DRIVE A" at 37-43 on
  // row 16, "DRIVE B" on row 17. After Down the highlight stands on B and A
  // shows what removing it left.
  struct Case {
    const char* name;
    HighlightStyle style;
    // Row 16 is the same in all three cases: removing a highlight has to bring back the interior,
    // the letter mark and, for the pointer, the two blanks it replaced. The pointer takes just
    // columns 35 and 36, so B keeps its letter mark while selected.
    test_support::Picture chars;  // rows 16 and 17 of the interior
    test_support::Picture attrs;
  };
  // clang-format off
  const Case cases[] = {
      {"whole interior row", HighlightStyle::kRow,
       {"  DRIVE A  ",
        "  DRIVE B  "},
       {"mmLmmmmmmmm",
        "HHHHHHHHHHH"}},
      {"text and a cell either side", HighlightStyle::kText,
       {"  DRIVE A  ",
        "  DRIVE B  "},
       {"mmLmmmmmmmm",
        "mHHHHHHHHHm"}},
      {"pointer left of the text", HighlightStyle::kPointer,
       {"  DRIVE A  ",
        "═►DRIVE B  "},
       {"mmLmmmmmmmm",
        "HHLmmmmmmmm"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The picture comparisons below are not given the case name, so the trace adds it to their
    // failures.
    SCOPED_TRACE(c.name);
    DriveMenu m;
    m.platform.Script("Down Enter");
    m.choice = 0;
    BarMenu(m.screen.windows, m.keys, m.link, m.Options(c.style), m.choice, m.default_item);
    EXPECT_EQ(m.choice, 3);
    // Exactly the interior of the window, columns 35 to 45, so a whole-row highlight fills all 11
    // cells.
    const test_support::Region rows{.row = 16, .col = 35, .height = 2, .width = 11};
    test_support::ExpectPicture(m.platform.Chars(rows), c.chars);
    test_support::ExpectPicture(m.platform.Attrs(kLegend, rows), c.attrs);
  }
}

}  // namespace
}  // namespace quentaro::input
