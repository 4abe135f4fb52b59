/*
 * Feeds hand-written byte strings to VtModel and compares the cells, cursor, pen, modes and list
 * of unrecognised sequences with literal expectations. One table holds sequences the model must
 * understand completely, so unknown() has to stay empty; the other holds repeats that must be
 * reported there instead of drawn. Each table case builds a new model, so nothing carries over
 * between cases, while the attribute and mode test feeds its models in steps and relies on what
 * earlier bytes left. Positions inside escape sequences count from 1, those asked of the model
 * from 0.
 */
#include "support/vt_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The model the renderer's tests stand on, checked against what a VT100
// and xterm do with hand-written bytes.
namespace quentaro::test_support {
namespace {

TEST(VtModelTest, BytesLeaveTheCellsAVtTerminalShows) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;  // 4 rows of 10 columns
    int cursor_row;
    int cursor_col;
    // Counts scrolls inside a region smaller than the screen. A line feed on the last row of the
    // full screen also moves the rows up, but that case expects 0 here.
    int region_scrolls = 0;
  };
  // The relative motion case, traced: 3;5 is row 2, column 4; up one, X lands in column 4 and
  // leaves the cursor at 5; back two, Y lands in column 3. Down one, Z takes column 4 and W, three
  // further on, column 8. The move by 99 stops at column 9, where ! is written and the cursor
  // stays, its wrap pending.
  const Case cases[] = {
      {"addressing", "\033[2;3Hab", {"", "  ab", "", ""}, 1, 4},
      {"relative motion",
       "\033[3;5H\033[AX\033[2DY\033[BZ\033[3CW\033[99C!",
       {"", "   YX", "    Z   W!", ""},
       2,
       9},
      {"carriage return, line feed, backspace", "abc\r\nde\bF", {"abc", "dF", "", ""}, 1, 2},
      {"erase to the end of the line", "abcdefghij\033[1;4H\033[K", {"abc", "", "", ""}, 0, 3},
      {"erase to the start of the line",
       "abcdefghij\033[1;4H\033[1K",
       {"    efghij", "", "", ""},
       0,
       3},
      {"erase cells", "abcdefghij\033[1;2H\033[3X", {"a   efghij", "", "", ""}, 0, 1},
      {"erase below", "aaaa\r\nbbbb\r\ncccc\033[2;3H\033[J", {"aaaa", "bb", "", ""}, 1, 2},
      {"a line feed at the bottom scrolls", "1\r\n2\r\n3\r\n4\n", {"2", "3", "4", ""}, 3, 1},
      {"a line feed in a region scrolls it alone",
       "1\r\n2\r\n3\r\n4\033[2;3r\033[3;1H\n",
       {"1", "3", "", "4"},
       2,
       0,
       1},
      {"a reverse index at the region's top",
       "1\r\n2\r\n3\r\n4\033[2;3r\033[2;1H\033M",
       {"1", "", "2", "4"},
       1,
       0,
       1},
      {"relative motion stops at the region's margins",
       "\033[2;3r\033[2;1H\033[5AU\033[5BD",
       {"", "U", " D", ""},
       2,
       2},
      {"setting a region homes the cursor", "\033[3;4Hx\033[2;4r", {"", "", "   x", ""}, 0, 0},
      {"the wrap waits for the next character", "\033[1;9Hab", {"        ab", "", "", ""}, 0, 9},
      {"and then wraps", "\033[1;9Habc", {"        ab", "c", "", ""}, 1, 1},
      {"line drawing in G0", "\033(0lqk\033(Bq", {"┌─┐q", "", "", ""}, 0, 4},
      {"line drawing in G1, shifted out and in", "\033)0\016qx\017q", {"─│q", "", "", ""}, 0, 3},
      {"UTF-8", "\xc3\xa9\xe2\x94\x80\xe2\x96\x92", {"é─▒", "", "", ""}, 0, 3},
      {"a cut-off UTF-8 character", "\xc3\x61", {"\uFFFDa", "", "", ""}, 0, 2},
      {"REP repeats the character before it", "ab\033[3bc", {"abbbbc", "", "", ""}, 0, 6},
      {"REP of a UTF-8 character", "\xe2\x96\x91\033[2b", {"░░░", "", "", ""}, 0, 3},
      {"REP in the line-drawing set", "\033(0q\033[3b\033(Bq", {"────q", "", "", ""}, 0, 5},
      {"REP up to the last column", "\033[1;7Hx\033[3b", {"      xxxx", "", "", ""}, 0, 9},
  };
  for (const Case& c : cases) {
    VtModel model({.rows = 4, .columns = 10});
    model.Feed(c.bytes);
    for (int row = 0; row < 4; ++row) {
      std::string wanted = c.rows[static_cast<std::size_t>(row)];
      // Pad to 10 cells: count characters, not bytes.
      int cells = 0;
      // UTF-8 continuation bytes have the form 10xxxxxx, so a byte counts as a cell unless its top
      // two bits are 10. "é─▒" is 8 bytes but 3 cells and gets 7 spaces.
      for (const char ch : wanted) cells += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
      // An expected row may hold at most 10 characters; a longer one would make the difference
      // negative and the cast turn it into a huge count.
      wanted.append(static_cast<std::size_t>(10 - cells), ' ');
      EXPECT_EQ(model.Row(row), wanted) << "case: " << c.name << ", row " << row;
    }
    EXPECT_EQ(model.cursor_row(), c.cursor_row) << "case: " << c.name;
    EXPECT_EQ(model.cursor_col(), c.cursor_col) << "case: " << c.name;
    EXPECT_EQ(model.region_scrolls(), c.region_scrolls) << "case: " << c.name;
    // A sequence the model does not know fails its case here, even if the cells happen to come out
    // right.
    EXPECT_EQ(model.unknown(), std::vector<std::string>{}) << "case: " << c.name;
  }
}

// Where terminals part on REP, the model reports it rather than picking
// one: after anything but a character tmux repeats nothing and xterm the
// character written last; past the right margin tmux stops and xterm wraps.
TEST(VtModelTest, RepWhereTerminalsDifferIsReported) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string row;  // 10 columns
    std::string unknown;
  };
  // A repeat that does not fit is dropped whole, not cut short: after a in column 7 two cells
  // remain, three are asked for, and the row keeps just the a. In the table above, x in column 6
  // with three repeats ends exactly in column 9 and is drawn. A repeat also uses up the character
  // before it, so of two in a row the second is reported.
  const Case cases[] = {
      {"nothing written before", "\033[2b", "          ",
       "\\E[2b (REP with no character written just before)"},
      {"after a motion", "a\033[C\033[2b", "a         ",
       "\\E[2b (REP with no character written just before)"},
      {"after an attribute", "a\033[1m\033[2b", "a         ",
       "\\E[2b (REP with no character written just before)"},
      {"after a control", "a\r\033[2b", "a         ",
       "\\E[2b (REP with no character written just before)"},
      {"after a character set", "q\033(0\033[2b", "q         ",
       "\\E[2b (REP with no character written just before)"},
      {"after another REP", "a\033[b\033[b", "aa        ",
       "\\E[b (REP with no character written just before)"},
      {"past the margin", "\033[1;8Ha\033[3b", "       a  ", "\\E[3b (REP past the right margin)"},
      {"after the last column", "\033[1;10Ha\033[b", "         a",
       "\\E[b (REP past the right margin)"},
  };
  for (const Case& c : cases) {
    VtModel model({.rows = 2, .columns = 10});
    model.Feed(c.bytes);
    EXPECT_EQ(model.Row(0), c.row) << "case: " << c.name;
    EXPECT_EQ(model.unknown(), std::vector<std::string>{c.unknown}) << "case: " << c.name;
  }
  // What REP writes takes the pen in effect, as the character did.
  VtModel model({.rows = 2, .columns = 10});
  // Bold, foreground 1 and background 4, then x and two repeats: columns 0 to 2 must carry the
  // same pen.
  model.Feed("\033[1;31;44mx\033[2b");
  for (int col = 0; col < 3; ++col) {
    EXPECT_TRUE(model.cell(0, col).bold) << "column " << col;
    EXPECT_EQ(model.cell(0, col).fg, 1) << "column " << col;
    EXPECT_EQ(model.cell(0, col).bg, 4) << "column " << col;
  }
  // The cell after the last repeat is untouched, so neither an extra character nor the pen's
  // background has spilled into it.
  EXPECT_EQ(model.cell(0, 3), VtCell{});

  // tmux 3.3 repeats nothing after a character of several bytes.
  VtModel tmux({.rows = 2, .columns = 10, .repeat_multibyte = false});
  // The three-byte character stays single and its repeat is reported, while q, one byte long,
  // still gets its two repeats: one shaded cell and three q's.
  tmux.Feed("\xe2\x96\x91\033[2bq\033[2b");
  EXPECT_EQ(tmux.Row(0), "░qqq      ");
  EXPECT_EQ(tmux.unknown(),
            std::vector<std::string>{"\\E[2b (REP of a character of several bytes)"});
}

TEST(VtModelTest, AttributesColoursAndModes) {
  VtModel model({.rows = 2, .columns = 10});
  // B starts with 0, which clears all that A set, then takes both colours from the 256-colour
  // palette. C switches bold on first so that 22 has something to switch off. D uses the bright
  // ranges, where 93 is 8 + 3 = 11 and 104 is 8 + 4 = 12.
  model.Feed("\033[1;5;7;31;44mA\033[0;38;5;200;48;5;17mB\033[1;22;39;49mC\033[93;104mD");
  // The cursor stands in column 4 after D, so the erase starts there and leaves the four letters
  // alone.
  model.Feed("\033[41m\033[K");
  const VtCell& a = model.cell(0, 0);
  EXPECT_TRUE(a.bold && a.blink && a.reverse);
  EXPECT_EQ(a.fg, 1);
  EXPECT_EQ(a.bg, 4);
  const VtCell& b = model.cell(0, 1);
  EXPECT_FALSE(b.bold || b.blink || b.reverse);
  EXPECT_EQ(b.fg, 200);
  EXPECT_EQ(b.bg, 17);
  const VtCell& c = model.cell(0, 2);
  EXPECT_FALSE(c.bold);
  EXPECT_EQ(c.fg, kVtDefaultColour);
  EXPECT_EQ(c.bg, kVtDefaultColour);
  EXPECT_EQ(model.cell(0, 3).fg, 11);
  EXPECT_EQ(model.cell(0, 3).bg, 12);
  // Erased with the background in effect (bce).
  EXPECT_EQ(model.cell(0, 4).bg, 1);
  EXPECT_EQ(model.cell(0, 4).ch, U' ');

  // The alternate screen keeps the main one; modes as they were set.
  VtModel screens({.rows = 2, .columns = 10});
  // Entering the alternate screen blanks it but keeps the cursor in column 4, where "$ ls" ended,
  // so x appears there and not at the left edge.
  screens.Feed("$ ls\033[?1049h\033[?25l\033[?1h\033=\033[?1000hx");
  EXPECT_TRUE(screens.alternate_screen());
  EXPECT_EQ(screens.Row(0), "    x     ");
  EXPECT_FALSE(screens.cursor_visible());
  EXPECT_TRUE(screens.application_keys());
  EXPECT_TRUE(screens.PrivateMode(1000));
  // Undoes each mode set above; the x must be gone and the text of the main screen back.
  screens.Feed("\033[?1049l\033[?25h\033[?1l\033>\033[?1000l");
  EXPECT_EQ(screens.Row(0), "$ ls      ");
  EXPECT_TRUE(screens.cursor_visible());
  EXPECT_FALSE(screens.application_keys());
  EXPECT_FALSE(screens.PrivateMode(1000));

  VtModel strange({.rows = 2, .columns = 10});
  strange.Feed("\033[5n\033#8\033[4m\033[9m");
  // Three of the four sequences are unknown; 4m is understood and shows as underline in the pen.
  // The size is asserted because the next line reads the first entry.
  ASSERT_EQ(strange.unknown().size(), 3u);
  EXPECT_EQ(strange.unknown()[0], "\\E[5n");
  EXPECT_TRUE(strange.pen().underline);
}

}  // namespace
}  // namespace quentaro::test_support
