/*
 * Drives the text screen, the console's colour and cursor, and the stack of windows on a scripted
 * platform, then compares the characters and attributes that end up in its cells. Rows and columns
 * count from 1 on a screen of 25 by 80. An attribute byte holds the foreground in its low four
 * bits, the background in the next three and blinking in the top one. Opening a window keeps the
 * cells, cursor and colour it replaces, and closing gives them back, so windows must come off in
 * the reverse order. Pictures spell out whole regions, with a legend turning attributes into
 * letters.
 */
#include "screen/window_stack.h"

#include <gtest/gtest.h>

#include "dos/run_time_error.h"
#include "screen/window_text.h"
#include "support/scripted_platform.h"

namespace quentaro::screen {
namespace {

using test_support::ScriptedPlatform;

// The attributes the window tests use, as their pictures show them.
const test_support::AttrLegend kLegend = {
    {'.', 0x07},  // the screen as it starts
    {'f', 0x0B},  // a frame
    {'i', 0x4E},  // an interior
    {'W', 0x1F},  // text written over them
};

// GoogleTest builds this anew for each test, so no window, cursor or colour carries over. The
// platform is declared first because the screen is constructed on it, and so it is also destroyed
// last.
class ScreenTest : public ::testing::Test {
 protected:
  ScriptedPlatform platform;
  Screen screen{platform};
};

TEST_F(ScreenTest, PutTextWrapsPastTheLastColumnAndEmptyTextWritesNothing) {
  // Three letters fit in columns 78 to 80; "DE" goes on at column 1 of row 6, with its attribute.
  screen.text.PutText(5, 78, "ABCDE", 0x1F);
  const test_support::Region rows_5_and_6{.row = 5, .height = 2};
  const test_support::Picture rows_5_and_6_chars = {
      "                                                                             ABC",
      "DE                                                                              ",
  };
  test_support::ExpectPicture(platform.Chars(rows_5_and_6), rows_5_and_6_chars);
  const test_support::Picture rows_5_and_6_attrs = {
      ".............................................................................WWW",
      "WW..............................................................................",
  };
  test_support::ExpectPicture(platform.Attrs(kLegend, rows_5_and_6), rows_5_and_6_attrs);
  // The cell must keep 0x07; a 0x4E here would mean that an empty text still painted one cell.
  screen.text.PutText(1, 1, "", 0x4E);
  EXPECT_EQ(platform.Attr(1, 1), 0x07);
}

TEST_F(ScreenTest, PaintAttrKeepsCharacters) {
  screen.text.PutText(3, 10, "HELLO", 0x07);
  // The arguments are row, column, height and width, so this repaints columns 10 to 14 of row 3
  // and leaves the letters alone.
  screen.text.PaintAttr(3, 10, 1, 5, 0xCF);
  EXPECT_EQ(platform.Text(3, 10, 14), "HELLO");
  for (int c = 10; c <= 14; ++c) EXPECT_EQ(platform.Attr(3, c), 0xCF);
}

TEST_F(ScreenTest, ShiftRowsMovesOneRowAndLeavesTheFreedRow) {
  // Marks each row with its own letter, 'd' in row 3 up to 'p' in row 15, so that the origin of a
  // moved row can be read from its cell.
  for (int r = 3; r <= 15; ++r) screen.text.PutText(r, 1, std::string(1, char('a' + r)), 0x07);
  // Source and target overlap, so the rows must move as if all were read first. Copying from the
  // top down would smear the 'd' of row 3 through to row 15, where the 'o' of row 14 is expected.
  screen.text.ShiftRows(kShiftDown, 3, 1, 12, 1);  // rows 3-14 to 4-15
  EXPECT_EQ(platform.Char(3, 1), 'a' + 3);         // left behind
  EXPECT_EQ(platform.Char(4, 1), 'a' + 3);
  EXPECT_EQ(platform.Char(15, 1), 'a' + 14);
  // The row given is the first one to move, not where it lands. Row 4 holds 'd' by now and goes
  // back to row 3; row 15 holds 'o', which goes to row 14 and also stays where it was.
  screen.text.ShiftRows(kShiftUp, 4, 1, 12, 1);  // rows 4-15 back to 3-14
  EXPECT_EQ(platform.Char(3, 1), 'a' + 3);
  EXPECT_EQ(platform.Char(14, 1), 'a' + 14);
  EXPECT_EQ(platform.Char(15, 1), 'a' + 14);  // keeps its old contents
}

TEST_F(ScreenTest, SaveAndRestoreGiveBackCharactersAndBlinkBits) {
  // 0xCF has the top bit set, so an attribute cut to seven bits on the way through the saved
  // rectangle would come back as 0x4F.
  screen.text.PutText(2, 2, "XY", 0xCF);
  // Two rows of three columns: rows 2 to 3 and columns 2 to 4.
  const SavedRect saved = screen.text.SaveRect(2, 2, 2, 3);
  screen.text.FillRect(1, 1, 25, 80, '#', 0x70);
  // The position and size are given again and match the ones saved.
  screen.text.RestoreRect(2, 2, 2, 3, saved);
  EXPECT_EQ(platform.Text(2, 2, 3), "XY");
  EXPECT_EQ(platform.Attr(2, 2), 0xCF);
  // Row 3, column 4 is the last cell of the rectangle and gets its blank back; row 1, column 1
  // lies outside and keeps the fill.
  EXPECT_EQ(platform.Char(3, 4), ' ');
  EXPECT_EQ(platform.Char(1, 1), '#');
}

TEST_F(ScreenTest, ConsoleColoursAndTheirLimits) {
  // The attribute is the foreground mod 16, plus 16 times the background mod 8, plus 0x80 for a
  // foreground of 16 or more. Foreground 31 on background 4 gives 0x0F + 0x40 + 0x80 = 0xCF.
  struct Case {
    const char* name;
    int fg, bg;
    std::uint8_t attr;
  } cases[] = {
      {"plain", 15, 1, 0x1F},
      {"background above 7 acts mod 8", 0, 15, 0x70},
      {"foreground 16-31 blinks", 31, 4, 0xCF},
  };
  for (const Case& c : cases) {
    screen.console.SetColour(c.fg, c.bg);
    EXPECT_EQ(screen.console.CurrentAttr(), c.attr) << "case: " << c.name;
  }
  // The limits are 31 for the foreground and 15 for the background; one past either raises a
  // run-time error instead of wrapping round.
  EXPECT_THROW(screen.console.SetColour(32, 0), dos::RunTimeError);
  EXPECT_THROW(screen.console.SetColour(0, 16), dos::RunTimeError);
  // 78 is 0x4E: the low digit 14 is the foreground, the high digit 4 the background. In the same
  // way 31 is 0x1F, which gives 15 and 1.
  EXPECT_EQ(TextScreen::AttrForeground(78), 14);
  EXPECT_EQ(TextScreen::AttrBackground(78), 4);
  EXPECT_EQ(TextScreen::AttrForeground(31), 15);
  EXPECT_EQ(TextScreen::AttrBackground(31), 1);
}

TEST_F(ScreenTest, OpenWindowDrawsFrameInteriorCursorAndColour) {
  // The frame is part of the size: the window covers rows 7 to 12 and columns 25 to 55, which
  // leaves an interior of 4 rows by 29 columns. The region compared is one cell wider on every
  // side, so drawing outside the window would show as well.
  screen.windows.OpenWindow({.row = 7,
                             .col = 25,
                             .height = 6,
                             .width = 31,
                             .interior_attr = 0x4E,
                             .frame_attr = 0x0B,
                             .frame_style = FrameKind::kDouble});
  // The window and a cell round it.
  const test_support::Region around{.row = 6, .col = 24, .height = 8, .width = 33};
  // clang-format off
  const test_support::Picture around_chars = {
      "                                 ",
      " ╔═════════════════════════════╗ ",
      " ║                             ║ ",
      " ║                             ║ ",
      " ║                             ║ ",
      " ║                             ║ ",
      " ╚═════════════════════════════╝ ",
      "                                 ",
  };
  // clang-format on
  test_support::ExpectPicture(platform.Chars(around), around_chars);
  // clang-format off
  const test_support::Picture around_attrs = {
      ".................................",
      ".fffffffffffffffffffffffffffffff.",
      ".fiiiiiiiiiiiiiiiiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiiiiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiiiiiiiiiiiiiiiiif.",
      ".fiiiiiiiiiiiiiiiiiiiiiiiiiiiiif.",
      ".fffffffffffffffffffffffffffffff.",
      ".................................",
  };
  // clang-format on
  test_support::ExpectPicture(platform.Attrs(kLegend, around), around_attrs);
  // The cursor goes to the first interior cell, one row and one column in from the corner at 7,
  // 25.
  EXPECT_EQ(platform.cursor_row, 8);
  EXPECT_EQ(platform.cursor_col, 26);
  // The console takes on the interior's colour, not the frame's.
  EXPECT_EQ(screen.console.CurrentAttr(), 0x4E);
}

TEST_F(ScreenTest, NestedWindowsCloseBackStepByStep) {
  // The colour the console is expected to have again once the last window is closed.
  screen.windows.SetBaseAttr(0x07);
  // Lies under the outer window, so it is hidden until that one closes.
  screen.text.PutText(10, 30, "UNDER", 0x1E);
  screen.console.Locate(3, 4);
  screen.windows.OpenWindow({.row = 8,
                             .col = 20,
                             .height = 6,
                             .width = 30,
                             .interior_attr = 0x1F,
                             .frame_attr = 0x1F,
                             .frame_style = FrameKind::kSingle});
  // The position is relative to the window: 2, 2 inside a window at 8, 20 is row 10, column 22 of
  // the screen. The ten letters reach column 31, and the next window covers those from column 25
  // on.
  WindowText(screen.windows, 2, 2, "OUTER TEXT");
  // Moves the cursor inside the outer window, so that closing the inner one has a place to return
  // to that opening alone would not have set.
  screen.console.Locate(9, 22);
  screen.windows.OpenWindow({.row = 9,
                             .col = 25,
                             .height = 5,
                             .width = 20,
                             .interior_attr = 0x70,
                             .frame_attr = 0x70,
                             .frame_style = FrameKind::kDouble});
  // Only the inner window goes: the covered half of the text returns, the cursor goes back to 9,
  // 22 and the colour to that of the outer window.
  screen.windows.CloseWindow();
  EXPECT_EQ(platform.Text(10, 22, 31), "OUTER TEXT");
  EXPECT_EQ(platform.cursor_row, 9);
  EXPECT_EQ(platform.cursor_col, 22);
  EXPECT_EQ(screen.console.CurrentAttr(), 0x1F);
  screen.windows.CloseWindow();
  EXPECT_EQ(platform.Text(10, 30, 34), "UNDER");
  EXPECT_EQ(platform.Attr(10, 30), 0x1E);
  EXPECT_EQ(platform.cursor_row, 3);
  EXPECT_EQ(platform.cursor_col, 4);
  EXPECT_EQ(screen.console.CurrentAttr(), 0x07);
  EXPECT_EQ(screen.windows.WindowDepth(), 0);
  // Closing with no window open must not fail, nor move the cursor.
  screen.windows.CloseWindow();  // at depth 0: nothing
  EXPECT_EQ(platform.cursor_row, 3);
}

TEST_F(ScreenTest, CloseAllWindowsGivesBackTheScreenUnderTheFirst) {
  screen.text.PutText(10, 30, "UNDER", 0x1E);
  screen.console.Locate(3, 4);
  // The screen holds just these two attributes before the windows open, so two letters describe it
  // fully.
  const test_support::AttrLegend legend = {{'.', 0x07}, {'u', 0x1E}};
  // The whole screen is recorded before the first window opens, to be compared cell by cell after
  // the last is gone.
  const test_support::Picture chars = platform.Chars();
  const test_support::Picture attrs = platform.Attrs(legend);
  screen.windows.OpenWindow({.row = 8,
                             .col = 20,
                             .height = 6,
                             .width = 30,
                             .interior_attr = 0x1F,
                             .frame_attr = 0x1F,
                             .frame_style = FrameKind::kSingle});
  screen.windows.OpenWindow({.row = 9,
                             .col = 25,
                             .height = 5,
                             .width = 20,
                             .interior_attr = 0x70,
                             .frame_attr = 0x70,
                             .frame_style = FrameKind::kDouble});
  screen.windows.OpenWindow({.row = 1,
                             .col = 1,
                             .height = 25,
                             .width = 80,
                             .interior_attr = 0x4E,
                             .frame_attr = 0x4E,
                             .frame_style = FrameKind::kBlank});
  // The last window covers the whole screen and the second lies within the first, so the result is
  // right only if the cells kept by the first window are the ones left at the end.
  screen.windows.CloseAllWindows();
  EXPECT_EQ(screen.windows.WindowDepth(), 0);
  test_support::ExpectPicture(platform.Chars(), chars);
  test_support::ExpectPicture(platform.Attrs(legend), attrs);
  // The cursor returns to where it was before the first window, not to a place inside one of them.
  EXPECT_EQ(platform.cursor_row, 3);
  EXPECT_EQ(platform.cursor_col, 4);
  screen.windows.CloseAllWindows();  // none open: nothing
  EXPECT_EQ(screen.windows.WindowDepth(), 0);
}

// A blank frame is still a frame: it writes spaces in the frame's attribute along the edge, which
// is what removes the text in the corner.
TEST_F(ScreenTest, StyleZeroFullScreenWindowClearsEverything) {
  screen.text.PutText(1, 1, "junk", 0x4E);
  screen.windows.OpenWindow({.row = 1,
                             .col = 1,
                             .height = 25,
                             .width = 80,
                             .interior_attr = 0x0F,
                             .frame_attr = 0x1F,
                             .frame_style = FrameKind::kBlank});
  const std::string blank(80, ' ');
  const std::string frame(80, 'f');
  // One frame cell, 78 interior cells and one frame cell make up the 80 columns of a middle row.
  const std::string side = "f" + std::string(78, 'i') + "f";
  test_support::ExpectPicture(platform.Chars(), test_support::Picture(25, blank));
  test_support::Picture attrs(25, side);
  // The first and last rows belong to the frame along their whole length.
  attrs.front() = attrs.back() = frame;
  test_support::ExpectPicture(platform.Attrs({{'i', 0x0F}, {'f', 0x1F}}), attrs);
}

TEST(FrameStyles, EveryFilledStyleHasSixCharactersInTheirOrder) {
  const auto& styles = FrameStyles();
  for (int i = 0; i < kFrameStyleCount; ++i) {
    // Slots 17 and 20 hold empty strings, so code that draws a frame must not index into them
    // without looking at the size.
    const std::size_t expected = (i == 17 || i == 20) ? 0 : 6;
    EXPECT_EQ(styles[static_cast<std::size_t>(i)].size(), expected) << "style " << i;
  }
  // These are bytes of code page 437: 218 is ┌, 203 is ╦ and 204 is ╠. The cast is needed because
  // char may be signed, and 218 would then compare as -38.
  EXPECT_EQ(static_cast<std::uint8_t>(styles[1][0]), 218);
  EXPECT_EQ(static_cast<std::uint8_t>(styles[10][0]), 203);
  EXPECT_EQ(static_cast<std::uint8_t>(styles[19][2]), 204);
}

TEST_F(ScreenTest, EachFrameKindDrawsTheFrameItIsNamedFor) {
  // Three by three is the smallest window that shows all four corners, a cell of each side and one
  // interior cell.
  struct Case {
    const char* name;
    FrameKind kind;
    test_support::Picture chars;  // a window 3 high and 3 wide
  };
  // clang-format off
  const Case cases[] = {
      {"blank",                         FrameKind::kBlank,                                      {"   ", "   ", "   "}},
      {"single",                        FrameKind::kSingle,                                     {"┌─┐", "│ │", "└─┘"}},
      {"double",                        FrameKind::kDouble,                                     {"╔═╗", "║ ║", "╚═╝"}},
      {"single sides, double lines",    FrameKind::kSingleVerticalDoubleHorizontal,             {"╒═╕", "│ │", "╘═╛"}},
      {"double sides, single lines",    FrameKind::kDoubleVerticalSingleHorizontal,             {"╓─╖", "║ ║", "╙─╜"}},
      {"solid",                         FrameKind::kSolid,                                      {"███", "█ █", "███"}},
      {"light shade",                   FrameKind::kLightShade,                                 {"░░░", "░ ░", "░░░"}},
      {"medium shade",                  FrameKind::kMediumShade,                                {"▒▒▒", "▒ ▒", "▒▒▒"}},
      {"dark shade",                    FrameKind::kDarkShade,                                  {"▓▓▓", "▓ ▓", "▓▓▓"}},
      {"single hanging",                FrameKind::kSingleHanging,                              {"┬─┬", "│ │", "└─┘"}},
      {"double hanging",                FrameKind::kDoubleHanging,                              {"╦═╦", "║ ║", "╚═╝"}},
      {"single sides hanging",          FrameKind::kSingleVerticalDoubleHorizontalHanging,      {"╤═╤", "│ │", "╘═╛"}},
      {"double sides hanging",          FrameKind::kDoubleVerticalSingleHorizontalHanging,      {"╥─╥", "║ ║", "╙─╜"}},
      {"single joined above",           FrameKind::kSingleJoinedAbove,                          {"├─┤", "│ │", "└─┘"}},
      {"double joined above",           FrameKind::kDoubleJoinedAbove,                          {"╠═╣", "║ ║", "╚═╝"}},
      {"single sides joined above",     FrameKind::kSingleVerticalDoubleHorizontalJoinedAbove,  {"╞═╡", "│ │", "╘═╛"}},
      {"double sides joined above",     FrameKind::kDoubleVerticalSingleHorizontalJoinedAbove,  {"╟─╢", "║ ║", "╙─╜"}},
      {"middle of a stacked box",       FrameKind::kDoubleStackMiddle,                          {"╠═╣", "║ ║", "╠═╣"}},
      {"top of a stacked box",          FrameKind::kDoubleStackTop,                             {"╔═╗", "║ ║", "╠═╣"}},
      // An unfilled slot of the table draws blanks, not what lies past it.
      {"unfilled slot 17",              static_cast<FrameKind>(17),                             {"   ", "   ", "   "}},
      {"unfilled slot 20",              static_cast<FrameKind>(20),                             {"   ", "   ", "   "}},
  };
  // clang-format on
  const test_support::Region window{.row = 2, .col = 2, .height = 3, .width = 3};
  // Every case opens at the same place, and closing the window before the next one keeps the depth
  // and the cells from building up.
  for (const Case& c : cases) {
    // The picture is compared inside a helper, so this puts the name of the case into its failure
    // messages.
    SCOPED_TRACE(c.name);
    screen.windows.OpenWindow({.row = window.row,
                               .col = window.col,
                               .height = window.height,
                               .width = window.width,
                               .interior_attr = 0x07,
                               .frame_attr = 0x07,
                               .frame_style = c.kind});
    test_support::ExpectPicture(platform.Chars(window), c.chars);
    screen.windows.CloseWindow();
  }
}

// At width 1 the left and right corners fall into the same cell and the picture expects the left
// ones, ┌ above and └ below, with │ between them. No horizontal line is left to draw, and the
// columns on both sides must stay empty.
TEST_F(ScreenTest, FramePiecesAreDrawnCornersFirstSoSidesWin) {
  // A 1-wide window draws its side characters over the corners it shares.
  screen.windows.OpenWindow({.row = 2,
                             .col = 2,
                             .height = 3,
                             .width = 1,
                             .interior_attr = 0x07,
                             .frame_attr = 0x07,
                             .frame_style = FrameKind::kSingle});
  // clang-format off
  const test_support::Picture chars = {
      "   ",
      " ┌ ",
      " │ ",
      " └ ",
      "   ",
  };
  // clang-format on
  test_support::ExpectPicture(platform.Chars({.row = 1, .col = 1, .height = 5, .width = 3}), chars);
}

TEST_F(ScreenTest, TextPlacement) {
  screen.windows.OpenWindow({.row = 7,
                             .col = 25,
                             .height = 6,
                             .width = 31,
                             .interior_attr = 0x4E,
                             .frame_attr = 0x0B,
                             .frame_style = FrameKind::kDouble});
  // Places 1 to 3 are left, centre and right on the top edge, 4 to 6 the same on the bottom edge.
  // A left caption starts two columns in, at 25 + 2 = 27. A right one ends at column 53, so ten
  // characters start at 44 and two at 52. A centred one starts after half the spare width, rounded
  // down: for twelve characters (31 - 12) / 2 = 9, hence column 34.
  struct Case {
    const char* name;
    int place;
    const char* text;
    int row, first_col;
  } cases[] = {
      {"bottom centre", 5, " ESC = QUIT ", 12, 34},
      {"top left", 1, "TEN CHARS!", 7, 27},
      {"top right", 3, "TEN CHARS!", 7, 44},
      {"bottom left", 4, "AB", 12, 27},
      {"bottom right", 6, "AB", 12, 52},
      {"top centre odd", 2, "ABC", 7, 39},
  };
  // The captions stay on the frame from case to case, so the pictures below show all six at once
  // and prove that none overwrote another.
  for (const Case& c : cases) {
    FrameCaption(screen.windows, c.place, 0x1F, c.text);
    // The last column is included, hence the - 1: "AB" from column 27 ends at 28.
    EXPECT_EQ(platform.Text(c.row, c.first_col,
                            c.first_col + static_cast<int>(std::string(c.text).size()) - 1),
              c.text)
        << "case: " << c.name;
    EXPECT_EQ(platform.Attr(c.row, c.first_col), 0x1F) << "case: " << c.name;
  }
  // Together: the right caption leaves a frame cell, the left ones leave one
  // beside the corner.
  const test_support::Region window{.row = 7, .col = 25, .height = 6, .width = 31};
  // clang-format off
  const test_support::Picture window_chars = {
      "╔═TEN CHARS!══ABC══TEN CHARS!═╗",
      "║                             ║",
      "║                             ║",
      "║                             ║",
      "║                             ║",
      "╚═AB═════ ESC = QUIT ══════AB═╝",
  };
  // clang-format on
  test_support::ExpectPicture(platform.Chars(window), window_chars);
  // clang-format off
  const test_support::Picture window_attrs = {
      "ffWWWWWWWWWWffWWWffWWWWWWWWWWff",
      "fiiiiiiiiiiiiiiiiiiiiiiiiiiiiif",
      "fiiiiiiiiiiiiiiiiiiiiiiiiiiiiif",
      "fiiiiiiiiiiiiiiiiiiiiiiiiiiiiif",
      "fiiiiiiiiiiiiiiiiiiiiiiiiiiiiif",
      "ffWWfffffWWWWWWWWWWWWffffffWWff",
  };
  // clang-format on
  test_support::ExpectPicture(platform.Attrs(kLegend, window), window_attrs);
  // Places 0 and 7 lie just outside the valid range and must draw nothing; both edges are
  // compared, since a caption could land on either.
  const std::string before = platform.Text(7) + platform.Text(12);
  FrameCaption(screen.windows, 0, 0x70, "X");
  FrameCaption(screen.windows, 7, 0x70, "X");
  EXPECT_EQ(platform.Text(7) + platform.Text(12), before);

  // Rows count from the first interior row, so row 1 is screen row 8. Centring uses the 29
  // interior columns: twelve characters leave 17, split as 8 before and 9 after, while thirteen
  // leave 8 on each side. The text keeps the interior's attribute.
  WindowCentre(screen.windows, 1, "TWELVE CHARS");
  WindowCentre(screen.windows, 2, "THIRTEEN CHAR");
  // This one takes a screen row, a column range and an attribute of its own, so it works on row 6,
  // above the open window.
  PutCentred(screen.text, 6, 1, 80, " FILES ON DRIVE ", 0x4E);
  // Starts one row above the window, so the heading, the captions and both centred lines are
  // checked together.
  const test_support::Region rows_6_to_9{.row = 6, .height = 4};
  const test_support::Picture rows_6_to_9_chars = {
      "                                FILES ON DRIVE                                  ",
      "                        ╔═TEN CHARS!══ABC══TEN CHARS!═╗                         ",
      "                        ║        TWELVE CHARS         ║                         ",
      "                        ║        THIRTEEN CHAR        ║                         ",
  };
  test_support::ExpectPicture(platform.Chars(rows_6_to_9), rows_6_to_9_chars);
  const test_support::Picture rows_6_to_9_attrs = {
      "...............................iiiiiiiiiiiiiiii.................................",
      "........................ffWWWWWWWWWWffWWWffWWWWWWWWWWff.........................",
      "........................fiiiiiiiiiiiiiiiiiiiiiiiiiiiiif.........................",
      "........................fiiiiiiiiiiiiiiiiiiiiiiiiiiiiif.........................",
  };
  test_support::ExpectPicture(platform.Attrs(kLegend, rows_6_to_9), rows_6_to_9_attrs);
}

}  // namespace
}  // namespace quentaro::screen
