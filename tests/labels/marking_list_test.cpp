/*
 * Plays key scripts to MarkingList on a simulated text screen, then reads the outcome back from
 * the screen cells, the marks table and the current entry. Each test builds a List, which fills
 * the tables and opens the selection window. A script without Esc runs out while the list waits
 * for a key, and the exception that ends the call leaves screen and tables standing for the
 * checks. EntryOn, BandAttr and BarRow turn cells back into entries and bands, and ExpectPage
 * checks a whole page with them. The last test calls DrawListPage directly, without keys.
 */
#include "labels/marking_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "labels/label_windows.h"
#include "screen/colour_scheme.h"
#include "screen/window_stack.h"
#include "support/scripted_platform.h"

namespace quentaro::labels {
namespace {

using test_support::ScriptedPlatform;

constexpr int kInterior = screen::kColourScheme.MenuAttr;
constexpr int kBar = 0x4E;   // ListBarAttr
constexpr int kMark = 0x0F;  // ListTextAttr
constexpr int kBlinkingBar = kBar + screen::kBlinkBit;

// Adding 100 and dropping the first digit pads to two places: 7 gives 107, then "07". From 100 on
// the names would repeat, and EntryOn could not tell the entries apart.
std::string Name(int i) {
  std::string n = "FILE" + std::to_string(100 + i).substr(1) + "  .DAT";
  return n;  // 12 characters: "FILE07  .DAT"
}

// The selection window (rows 3-17, columns 33-48), so 13 list rows
// (screen rows 4-16) with the coloured band in columns 34-47 and the names
// from column 35.
struct List {
  explicit List(int count_) : count(count_) {
    for (int i = 1; i <= count; ++i) {
      names.Set(i, Name(i));
      marks.Set(i, "0");
    }
    screen.windows.OpenWindow(SelectionWindow(screen::kColourScheme));
  }
  // False when the list was still running as the script ran out: the screen
  // then shows it waiting for the next key.
  bool Run(const std::string& script, int start = 1) {
    platform.Script(script);
    try {
      // marks and current are members of List, so what MarkingList wrote to them is still there to
      // check when the exception cuts the call short.
      MarkingList(
          screen.windows, keys,
          {.names = names, .count = count, .start = start, .bar_attr = kBar, .mark_attr = kMark},
          marks, current);
    } catch (const test_support::ScriptExhausted&) {
      return false;
    }
    return true;
  }
  // The entry shown on list row r (1-13), 0 for a blank row, -1 for anything
  // else.
  int EntryOn(int r) const {
    // The window's top frame is on screen row 3, so list row 1 is screen row 4. The 14 columns
    // hold a blank, the 12-character name and a blank.
    const std::string text = platform.Text(3 + r, 34, 47);
    if (text == std::string(14, ' ')) return 0;
    for (int i = 1; i <= count; ++i) {
      // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
      if (text == " " + Name(i) + " ") return i;
#pragma GCC diagnostic pop
    }
    return -1;
  }
  std::uint8_t BandAttr(int r) const {
    const std::uint8_t a = platform.Attr(3 + r, 34);
    for (int c = 35; c <= 47; ++c) {
      // 0 equals none of kBar, kBlinkingBar and kMark, so a band in mixed colours fails the
      // comparison instead of passing on its first cell.
      if (platform.Attr(3 + r, c) != a) return 0;  // a band is one colour
    }
    return a;
  }
  // The list row holding the bar, 0 when none does.
  int BarRow() const {
    int bar = 0;
    for (int r = 1; r <= 13; ++r) {
      // A second bar turns the result to -1, and it stays -1 however many follow, so an old bar
      // that was not taken off cannot pass for a valid row.
      if (BandAttr(r) == kBar || BandAttr(r) == kBlinkingBar) bar = bar == 0 ? r : -1;
    }
    return bar;
  }
  // Every row shows first, first + 1, ... up to shown rows, then blanks, and
  // is coloured as its entry's mark says.
  void ExpectPage(int first, int shown, const std::string& label) const {
    for (int r = 1; r <= 13; ++r) {
      const int entry = r <= shown ? first + r - 1 : 0;
      EXPECT_EQ(EntryOn(r), entry) << "row " << r << " " << label;
      // The bar hides the mark colour, so only this row's text is compared here. With no bar (0)
      // or several (-1) no row is skipped, and each one must have its entry's colour.
      if (r == BarRow()) continue;
      const int want = entry != 0 && marks[entry] == "1" ? kMark : kInterior;
      EXPECT_EQ(BandAttr(r), want) << "row " << r << " " << label;
    }
  }
  int count;
  // Members are built in the order they stand here: screen needs platform, and keys needs
  // platform, present and step.
  ScriptedPlatform platform;
  screen::Screen screen{platform};
  std::int16_t present = 0, step = 1;
  input::KeyReader keys{platform, present, step};
  dos::StringTable names{1, 250, dos::ErrorPlace::kDirNamesStore};
  dos::StringTable marks{1, 250, dos::ErrorPlace::kMarkListStore};
  // No test expects -1, so a run that never sets current is noticed.
  std::int16_t current = -1;
};

// The blank after each key lets the result be joined to more keys, and lets a test count the keys
// by counting the blanks.
std::string Times(int n, const std::string& key) {
  std::string s;
  for (int i = 0; i < n; ++i) s += key + " ";
  return s;
}

// Every expected current is first + bar_row - 1. Twelve Downs take the bar to row 13; the
// thirteenth leaves it there and scrolls, so row 1 shows entry 2 and the bar stands on 14. PgDn
// from row 13 of the first page shows entries 14 to 20, with the bar on the last.
TEST(MarkingList, MovesTheBarAndScrollsTwentyEntriesInThirteenRows) {
  struct Case {
    const char* name;
    std::string script;
    int first;  // entry on row 1
    int shown;  // rows in use
    int bar_row;
    int current;
  } cases[] = {
      {"starts on entry 1", "Nothing", 1, 13, 1, 1},
      {"Down to the bottom row", Times(12, "Down"), 1, 13, 13, 13},
      {"Down from the bottom row scrolls by one", Times(13, "Down"), 2, 13, 13, 14},
      {"Up from the top row scrolls back", Times(13, "Down") + Times(13, "Up"), 1, 13, 1, 1},
      {"Up on entry 1 does nothing", "Up", 1, 13, 1, 1},
      {"PgDn from row 5 goes to the bottom row", Times(4, "Down") + "PgDn", 1, 13, 13, 13},
      {"PgDn on the bottom row shows the next page", Times(4, "Down") + "PgDn PgDn", 14, 7, 7, 20},
      {"PgUp goes to the top row of that page", Times(4, "Down") + "PgDn PgDn PgUp", 14, 7, 1, 14},
      {"PgUp on the top row shows the page before", Times(4, "Down") + "PgDn PgDn PgUp PgUp", 1, 13,
       1, 1},
      {"PgUp in mid page goes to its top row", Times(13, "Down") + "Up Up PgUp", 2, 13, 1, 2},
      {"PgUp on the top row stops at entry 1", Times(13, "Down") + "PgUp PgUp", 1, 13, 1, 1},
      {"PgDn near the end goes to the last entry", Times(4, "Down") + "PgDn PgDn Up Up Up PgDn", 14,
       7, 7, 20},
      {"Up from a short page brings the entry above in", Times(4, "Down") + "PgDn PgDn PgUp Up", 13,
       8, 1, 13},
      {"End shows the last page", "End", 8, 13, 13, 20},
      {"Home after End", "End Home", 1, 13, 1, 1},
      {"Down and PgDn on the last entry do nothing", "End Down PgDn", 8, 13, 13, 20},
      {"other keys do nothing", "Left Right Text:x Tab F1", 1, 13, 1, 1},
  };
  for (const Case& c : cases) {
    List l(20);
    EXPECT_FALSE(l.Run(c.script)) << "case: " << c.name;
    l.ExpectPage(c.first, c.shown, std::string("case: ") + c.name);
    EXPECT_EQ(l.BarRow(), c.bar_row) << "case: " << c.name;
    EXPECT_EQ(l.BandAttr(c.bar_row), kBar) << "case: " << c.name;
    EXPECT_EQ(l.current, c.current) << "case: " << c.name;
    EXPECT_EQ(l.platform.beeps, 0) << "case: " << c.name;
  }
}

TEST(MarkingList, BarMovesWithinAPageDoNotRedrawIt) {
  struct Case {
    const char* name;
    int count;
    std::string before;  // keys before the stamp, each followed by a blank
    std::string moves;   // keys after it, which must not redraw
    int bar_row;
  } cases[] = {
      {"PgDn to the bottom row", 20, Times(4, "Down"), "PgDn", 13},
      {"PgUp to the top row", 20, Times(4, "Down"), "PgUp", 1},
      {"End with every entry shown", 5, "Down ", "End", 5},
      {"Home with every entry shown", 5, "End ", "Home", 1},
      {"PgDn from row 2 of five", 5, "Down ", "PgDn", 5},
  };
  for (const Case& c : cases) {
    List l(c.count);
    // The first wait comes before any key, so after n keys the list is in wait n + 1: four Downs
    // give wait 5, just before the PgDn or PgUp is read.
    const int stamp_wait = static_cast<int>(std::count(c.before.begin(), c.before.end(), ' ')) + 1;
    // A cell takes two bytes, character then colour, so row 6, column 47 is at 2 * (5 * 80 + 46) =
    // 892; only the character changes. After the stamp the bar neither leaves nor reaches list row
    // 3 in any of the cases.
    l.platform.on_wait = [&](ScriptedPlatform& p) {
      // A mark in the blank last band cell of list row 3; a redraw blanks it.
      if (p.waits == stamp_wait) p.DisplayMemory()[2 * ((6 - 1) * 80 + (47 - 1))] = '#';
    };
    EXPECT_FALSE(l.Run(c.before + c.moves)) << "case: " << c.name;
    EXPECT_EQ(l.platform.Char(6, 47), '#') << "case: " << c.name;
    EXPECT_EQ(l.BarRow(), c.bar_row) << "case: " << c.name;
  }
}

// With fewer entries than rows the page always starts at entry 1, so the bar's row and the current
// entry are the same number.
TEST(MarkingList, FiveEntriesAreAllShown) {
  struct Case {
    const char* name;
    const char* script;
    int bar_row;
  } cases[] = {
      {"End", "End", 5},
      {"Home", "End Home", 1},
      {"PgDn from row 2", "Down PgDn", 5},
      {"PgUp from row 4", "Down Down Down PgUp", 1},
      {"Down stops at the last", "Down Down Down Down Down Down", 5},
  };
  for (const Case& c : cases) {
    List l(5);
    EXPECT_FALSE(l.Run(c.script)) << "case: " << c.name;
    l.ExpectPage(1, 5, std::string("case: ") + c.name);
    EXPECT_EQ(l.BarRow(), c.bar_row) << "case: " << c.name;
    EXPECT_EQ(l.current, c.bar_row) << "case: " << c.name;
  }
}

// Enter changes the mark under the bar and then moves as Down does. In the second case Enter marks
// 3 and moves to 4, Up returns to 3, and Enter clears the mark and moves to 4 again. An expected
// current of 0 stands for a list ended by Esc.
TEST(MarkingList, EnterMarksAndUnmarksAndStepsDown) {
  struct Case {
    const char* name;
    std::set<int> marked_before;
    std::string script;
    std::set<int> marked_after;
    int first;
    int bar_row;
    int current;
  } cases[] = {
      {"Enter on entry 3 marks it", {}, "Down Down Enter", {3}, 1, 4, 4},
      {"Enter again after Up unmarks it", {}, "Down Down Enter Up Enter", {}, 1, 4, 4},
      {"Enter on the bottom row marks and scrolls",
       {},
       Times(12, "Down") + "Enter",
       {13},
       2,
       13,
       14},
      {"and unmarks a marked one", {13}, Times(12, "Down") + "Enter", {}, 2, 13, 14},
      {"Enter on the last entry marks it, the bar stays", {}, "End Enter", {20}, 8, 13, 20},
      {"and unmarks it", {20}, "End Enter", {}, 8, 13, 20},
      {"marks move with a scroll", {}, "Down Enter " + Times(11, "Down"), {2}, 2, 13, 14},
      {"a page drawn shows its marks", {15, 20}, "End", {15, 20}, 8, 13, 20},
      {"marks stay after Esc, the bar goes", {}, "Enter Enter Esc", {1, 2}, 1, 0, 0},
  };
  for (const Case& c : cases) {
    List l(20);
    for (int i : c.marked_before) l.marks.Set(i, "1");
    const bool ended = l.Run(c.script);
    EXPECT_EQ(ended, c.current == 0) << "case: " << c.name;
    for (int i = 1; i <= 20; ++i) {
      EXPECT_EQ(l.marks[i], c.marked_after.count(i) ? "1" : "0") << i << " case: " << c.name;
    }
    EXPECT_EQ(l.current, c.current) << "case: " << c.name;
    // The row colours are worked out from l.marks, which the loop above has just compared with
    // marked_after.
    l.ExpectPage(c.first, 13, std::string("case: ") + c.name);
    EXPECT_EQ(l.BarRow(), c.bar_row) << "case: " << c.name;
    // After Esc there is no bar, and bar_row 0 would read the frame above the list.
    if (ended) continue;
    const int under_bar = c.first + c.bar_row - 1;
    EXPECT_EQ(l.BandAttr(c.bar_row), c.marked_after.count(under_bar) ? kBlinkingBar : kBar)
        << "case: " << c.name;
  }
}

TEST(MarkingList, TheBarBlinksOnAMarkedEntryOnly) {
  // The selection window and a cell round it.
  const test_support::Region around{.row = 2, .col = 32, .height = 17, .width = 18};
  const test_support::AttrLegend legend = {
      {'.', 0x07},          // the screen outside
      {'f', 0x1F},          // the frame
      {'i', kInterior},     // unmarked rows
      {'M', kMark},         // marked rows
      {'B', kBar},          // the bar
      {'*', kBlinkingBar},  // the bar on a marked entry
  };
  // Entry 3 marked, the bar back on it.
  List l(20);
  EXPECT_FALSE(l.Run("Down Down Enter Up"));
  // clang-format off
  const test_support::Picture chars = {
      "                  ",
      " ╔══════════════╗ ",
      " ║ FILE01  .DAT ║ ",
      " ║ FILE02  .DAT ║ ",
      " ║ FILE03  .DAT ║ ",
      " ║ FILE04  .DAT ║ ",
      " ║ FILE05  .DAT ║ ",
      " ║ FILE06  .DAT ║ ",
      " ║ FILE07  .DAT ║ ",
      " ║ FILE08  .DAT ║ ",
      " ║ FILE09  .DAT ║ ",
      " ║ FILE10  .DAT ║ ",
      " ║ FILE11  .DAT ║ ",
      " ║ FILE12  .DAT ║ ",
      " ║ FILE13  .DAT ║ ",
      " ╚══════════════╝ ",
      "                  ",
  };
  const test_support::Picture attrs = {
      "..................",
      ".ffffffffffffffff.",
      ".fiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiif.",
      ".f**************f.",
      ".fiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiif.",
      ".ffffffffffffffff.",
      "..................",
  };
  // clang-format on
  test_support::ExpectPicture(l.platform.Chars(around), chars);
  test_support::ExpectPicture(l.platform.Attrs(legend, around), attrs);

  // And the bar moved on from it.
  List m(20);
  EXPECT_FALSE(m.Run("Down Down Enter Up Down"));
  test_support::ExpectPicture(m.platform.Chars(around), chars);
  // clang-format off
  const test_support::Picture attrs_after = {
      "..................",
      ".ffffffffffffffff.",
      ".fiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiif.",
      ".fMMMMMMMMMMMMMMf.",
      ".fBBBBBBBBBBBBBBf.",
      ".fiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiif.",
      ".ffffffffffffffff.",
      "..................",
  };
  // clang-format on
  test_support::ExpectPicture(m.platform.Attrs(legend, around), attrs_after);
}

// A start gets the top row only when a full 13 entries can be shown from it, which for 20 entries
// holds up to entry 8. Start 18 therefore shows the page from 8 with the bar on row 18 - 8 + 1 =
// 11.
TEST(MarkingList, StartEntries) {
  struct Case {
    const char* name;
    int start;
    int first;
    int bar_row;
    int current;
  } cases[] = {
      {"a start with a full page after it", 5, 5, 1, 5},
      {"below 1 means 1", 0, 1, 1, 1},
      {"above the count means 1", 21, 1, 1, 1},
      // Fewer than 13 entries from the start: the last page is shown so that
      // the bar stands on the start entry.
      {"a start near the end shows the last page", 18, 8, 11, 18},
      {"the last entry", 20, 8, 13, 20},
  };
  for (const Case& c : cases) {
    List l(20);
    EXPECT_FALSE(l.Run("Nothing", c.start)) << "case: " << c.name;
    l.ExpectPage(c.first, 13, std::string("case: ") + c.name);
    EXPECT_EQ(l.BarRow(), c.bar_row) << "case: " << c.name;
    EXPECT_EQ(l.current, c.current) << "case: " << c.name;
  }
  // From there the bar moves on as usual.
  List l(20);
  EXPECT_FALSE(l.Run("Enter Down Down", 18));
  EXPECT_EQ(l.marks[18], "1");
  EXPECT_EQ(l.current, 20);
  EXPECT_EQ(l.BarRow(), 13);
}

// MarkingList does not close the window, hence the depth of 1. With no bar left, ExpectPage checks
// the colour of all 13 rows, including row 3 where the bar stood.
TEST(MarkingList, EscEndsAndLeavesTheWindowAsItIs) {
  List l(20);
  EXPECT_TRUE(l.Run("Down Down Esc"));
  EXPECT_EQ(l.current, 0);
  EXPECT_EQ(l.screen.windows.WindowDepth(), 1);
  l.ExpectPage(1, 13, "after Esc");
  EXPECT_EQ(l.BarRow(), 0);  // the bar is taken off, the entries stay
}

TEST(MarkingList, AnEmptyListOnlyEndsOnEsc) {
  List l(0);
  // The constructor sets no mark for a count of 0, so entry 1 gets a known value here to compare
  // after the run.
  l.marks.Set(1, "0");
  EXPECT_TRUE(l.Run("Enter Down Up PgDn PgUp End Home Enter Esc"));
  EXPECT_EQ(l.current, 0);
  EXPECT_EQ(l.marks[1], "0");
  for (int r = 1; r <= 13; ++r) {
    EXPECT_EQ(l.EntryOn(r), 0) << r;
    EXPECT_EQ(l.BandAttr(r), kInterior) << r;
  }
}

// The row is both input and output: DrawListPage cuts it to the number of rows in use, so 9 stays
// 9 on a full page and becomes 7 when only entries 14 to 20 are left.
TEST(DrawListPage, DrawsFromAnEntryAndShortensTheRowOnAShortPage) {
  struct Case {
    const char* name;
    int first;
    int shown;
    int row_after;  // row passed in is 9
  } cases[] = {
      {"a full page", 3, 13, 9},
      {"seven left", 14, 7, 7},
      {"one left", 20, 1, 1},
  };
  for (const Case& c : cases) {
    List l(20);
    l.marks.Set(15, "1");
    // Fills the area of the 13 bands with x, so that rows past the last entry read as blank only
    // if DrawListPage clears them.
    l.screen.text.FillRect(4, 34, 13, 14, 'x', 0x70);
    int row = 9;
    DrawListPage(l.screen.windows, l.names, l.marks, 20, c.first, row, 13, kMark);
    l.ExpectPage(c.first, c.shown, std::string("case: ") + c.name);
    EXPECT_EQ(row, c.row_after) << "case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::labels
