// The ESC/P interpreter against the geometry of the Epson reference manual:
// where each character lands, how wide and tall it is, how it is printed.

#include "escp/interpreter.h"

#include <gtest/gtest.h>

#include "escp/escp_test_support.h"

namespace quentaro::test_support {
namespace {

using escp::PinCount;

// Pitch, condensed and double width change only a character's width, so nearly every nine-pin row
// expects this height. Only superscript and subscript use a smaller one.
constexpr double kH = kNinePinHeight;    // 1/8 inch
// Superscript starts at the line's top and subscript at kSubTop. Both are two thirds of the full
// height, so a subscript still ends on the full character's bottom edge: 1/24 + 1/12 = 1/8 inch.
constexpr double kScriptH = kH * 2 / 3;  // 1/12 inch
constexpr double kSubTop = kH / 3;       // 1/24 inch
// Condensing shrinks a pica cell from 12/120 to 7/120 inch, not to half. Elite does go to a round
// 1/20 inch, which is why the elite rows write 0.05 instead of using this constant.
constexpr double kCondPica = 7.0 / 120;  // 17.14 cpi

// One stream and the glyphs it must leave. The rows are brace-initialised by position, so a new
// field belongs at the end, with a default, or every table below shifts.
struct Case {
  const char* name;
  std::string stream;
  // In printing order, with the glyphs of all forms joined into one list. A form break does not
  // show here; FormCase is for that.
  std::vector<ExpectedGlyph> glyphs;
  // Rows that leave this out run on nine pins. A 24-pin row has to name its head, since the same
  // bytes then mean other distances.
  PinCount pins = PinCount::kNine;
};

// Each case is interpreted by a call of its own, so modes set in one row are not expected to reach
// the next. A wrong glyph count makes ASSERT_EQ leave ExpectGlyphs only, and the loop still goes
// on to the remaining cases.
void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases)
    ExpectGlyphs(AllGlyphs(Interpret(c.stream, c.pins)), c.glyphs, c.name);
}

TEST(InterpreterTest, PitchesAndCharacterModes) {
  // clang-format off
  const std::vector<Case> cases = {
      {"pica by default", "AB",
       {{'A', 0.0, 0, 0.1, kH, ""}, {'B', 0.1, 0, 0.1, kH, ""}}},
      {"elite", Esc('M') + "AB",
       {{'A', 0.0, 0, 1.0 / 12, kH, ""}, {'B', 1.0 / 12, 0, 1.0 / 12, kH, ""}}},
      {"15 cpi", Esc('g') + "AB",
       {{'A', 0.0, 0, 1.0 / 15, kH, ""}, {'B', 1.0 / 15, 0, 1.0 / 15, kH, ""}}},
      {"ESC P returns from elite to pica", Esc('M') + "A" + Esc('P') + "B",
       {{'A', 0.0, 0, 1.0 / 12, kH, ""}, {'B', 1.0 / 12, 0, 0.1, kH, ""}}},
      {"SI condenses pica to 17.14 cpi", Ctl(0x0F) + "AB",
       {{'A', 0.0, 0, kCondPica, kH, "C"}, {'B', kCondPica, 0, kCondPica, kH, "C"}}},
      {"ESC SI condenses elite to 20 cpi", Esc('M') + Esc(0x0F) + "AB",
       {{'A', 0.0, 0, 0.05, kH, "C"}, {'B', 0.05, 0, 0.05, kH, "C"}}},
      {"condensed has no effect at 15 cpi", Esc('g') + Ctl(0x0F) + "A",
       {{'A', 0.0, 0, 1.0 / 15, kH, ""}}},
      {"DC2 ends condensed", Ctl(0x0F) + "A" + Ctl(0x12) + "B",
       {{'A', 0.0, 0, kCondPica, kH, "C"}, {'B', kCondPica, 0, 0.1, kH, ""}}},
      {"double width after elite is 6 cpi", Esc('W', {1}) + Esc('M') + "AB",
       {{'A', 0.0, 0, 1.0 / 6, kH, "W"}, {'B', 1.0 / 6, 0, 1.0 / 6, kH, "W"}}},
      {"ESC W takes the digits too", Esc('W', {'1'}) + "A" + Esc('W', {'0'}) + "B",
       {{'A', 0.0, 0, 0.2, kH, "W"}, {'B', 0.2, 0, 0.1, kH, ""}}},
      {"ESC W with another value changes nothing", Esc('W', {2}) + "A",
       {{'A', 0.0, 0, 0.1, kH, ""}}},
      {"double width condensed elite", Esc('M') + Ctl(0x0F) + Esc('W', {1}) + "A",
       {{'A', 0.0, 0, 0.1, kH, "WC"}}},
      {"SO lasts over CR, DC4 ends it", Ctl(0x0E) + "A\rB" + Ctl(0x14) + "C",
       {{'A', 0.0, 0, 0.2, kH, "W"}, {'B', 0.0, 0, 0.2, kH, "W"}, {'C', 0.2, 0, 0.1, kH, ""}}},
      {"LF ends SO", Ctl(0x0E) + "A\nB",
       {{'A', 0.0, 0, 0.2, kH, "W"}, {'B', 0.0, 1.0 / 6, 0.1, kH, ""}}},
      {"ESC W 0 ends SO as well", Esc(0x0E) + "A" + Esc('W', {0}) + "B",
       {{'A', 0.0, 0, 0.2, kH, "W"}, {'B', 0.2, 0, 0.1, kH, ""}}},
      {"ESC ! selects elite, condensed, double width", Esc('!', {0x25}) + "A" + Esc('!', {0}) + "B",
       {{'A', 0.0, 0, 0.1, kH, "WC"}, {'B', 0.1, 0, 0.1, kH, ""}}},
      {"ESC ! styles", Esc('!', {0xD8}) + "A",
       {{'A', 0.0, 0, 0.1, kH, "EDIU"}}},
      {"ESC SP adds n/120 inch", Esc(' ', {6}) + "AB",
       {{'A', 0.0, 0, 0.1, kH, ""}, {'B', 0.15, 0, 0.1, kH, ""}}},
      {"ESC SP is doubled in double width", Esc(' ', {6}) + Esc('W', {1}) + "AB",
       {{'A', 0.0, 0, 0.2, kH, "W"}, {'B', 0.3, 0, 0.2, kH, "W"}}},
      {"subscript in the lower two thirds", Esc('S', {'1'}) + "A" + Esc('T') + "B",
       {{'A', 0.0, kSubTop, 0.1, kScriptH, "_"}, {'B', 0.1, 0, 0.1, kH, ""}}},
      {"superscript in the upper two thirds", Esc('S', {0}) + "A",
       {{'A', 0.0, 0, 0.1, kScriptH, "^"}}},
      {"double-strike on and off", Esc('G') + "A" + Esc('H') + "B",
       {{'A', 0.0, 0, 0.1, kH, "D"}, {'B', 0.1, 0, 0.1, kH, ""}}},
      {"emphasized, italic, underline", Esc('E') + Esc('4') + Esc('-', {'1'}) + "A" +
           Esc('F') + Esc('5') + Esc('-', {0}) + "B",
       {{'A', 0.0, 0, 0.1, kH, "EIU"}, {'B', 0.1, 0, 0.1, kH, ""}}},
      {"letter quality", Esc('x', {1}) + "A",
       {{'A', 0.0, 0, 0.1, kH, "Q"}}},
      {"24-pin head is 24/180 inch", "A",
       {{'A', 0.0, 0, 0.1, 24.0 / 180, ""}}, PinCount::kTwentyFour},
      {"code page 437 bytes print", "\x80\xC4\xFF",
       {{'\x80', 0.0, 0, 0.1, kH, ""}, {'\xC4', 0.1, 0, 0.1, kH, ""}, {'\xFF', 0.2, 0, 0.1, kH, ""}}},
      {"control codes print nothing", Ctl(0) + Ctl(7) + Ctl(0x11) + Ctl(0x13) + Ctl(0x7F) + "A",
       {{'A', 0.0, 0, 0.1, kH, ""}}},
  };
  // clang-format on
  RunCases(cases);
}

// Distances are chosen to come out as simple fractions: 54/216 and 45/180 are both 1/4 inch, and
// two feeds of 6/72 make 1/6. ESC J 36 moves 1/6 inch on nine pins but 0.2 on 24, because the unit
// changes with the head. A command the head does not have must still take its parameter: the 90
// after ESC + is the letter Z, and would show up as a third glyph on nine pins if it were left in
// the text.
TEST(InterpreterTest, LineSpacingOnNineAndTwentyFourPins) {
  // clang-format off
  const std::vector<Case> cases = {
      {"1/6 inch by default", "A\nB",
       {{'A', 0, 0, 0.1, kH, ""}, {'B', 0, 1.0 / 6, 0.1, kH, ""}}},
      {"CR alone stays on the line", "AB\rC",
       {{'A', 0, 0, 0.1, kH, ""}, {'B', 0.1, 0, 0.1, kH, ""}, {'C', 0, 0, 0.1, kH, ""}}},
      {"ESC 0 is 1/8 inch", Esc('0') + "A\nB",
       {{'A', 0, 0, 0.1, kH, ""}, {'B', 0, 0.125, 0.1, kH, ""}}},
      {"ESC 1 is 7/72 inch", Esc('1') + "A\nB",
       {{'A', 0, 0, 0.1, kH, ""}, {'B', 0, 7.0 / 72, 0.1, kH, ""}}},
      {"ESC 2 is 1/6 inch again", Esc('0') + Esc('2') + "A\nB",
       {{'A', 0, 0, 0.1, kH, ""}, {'B', 0, 1.0 / 6, 0.1, kH, ""}}},
      {"ESC 3 n is n/216 inch on 9 pins", Esc('3', {54}) + "A\nB",
       {{'A', 0, 0, 0.1, kH, ""}, {'B', 0, 0.25, 0.1, kH, ""}}},
      {"ESC A n is n/72 inch on 9 pins", Esc('A', {6}) + "A\n\nB",
       {{'A', 0, 0, 0.1, kH, ""}, {'B', 0, 1.0 / 6, 0.1, kH, ""}}},
      {"ESC J n feeds n/216 inch and keeps the column", "A" + Esc('J', {36}) + "B",
       {{'A', 0, 0, 0.1, kH, ""}, {'B', 0.1, 1.0 / 6, 0.1, kH, ""}}},
      {"ESC + is not a 9-pin command", Esc('+', {90}) + "A\nB",
       {{'A', 0, 0, 0.1, kH, ""}, {'B', 0, 1.0 / 6, 0.1, kH, ""}}},
      {"ESC j feeds back n/216 inch", "A\n" + Esc('j', {36}) + "B",
       {{'A', 0, 0, 0.1, kH, ""}, {'B', 0, 0, 0.1, kH, ""}}},
  };
  // Slightly taller than the nine-pin cell, 0.1333 against 0.125 inch, so a row run with the wrong
  // head fails on height even where its line spacing happens to agree.
  const double h24 = 24.0 / 180;
  // Kept apart from the nine-pin table because the same command letters are measured in other
  // units here, and each row must name the 24-pin head.
  const std::vector<Case> cases24 = {
      {"ESC A n is n/60 inch on 24 pins", Esc('A', {6}) + "A\nB",
       {{'A', 0, 0, 0.1, h24, ""}, {'B', 0, 0.1, 0.1, h24, ""}}, PinCount::kTwentyFour},
      {"ESC 3 n is n/180 inch on 24 pins", Esc('3', {45}) + "A\nB",
       {{'A', 0, 0, 0.1, h24, ""}, {'B', 0, 0.25, 0.1, h24, ""}}, PinCount::kTwentyFour},
      {"ESC + n is n/360 inch on 24 pins", Esc('+', {90}) + "A\nB",
       {{'A', 0, 0, 0.1, h24, ""}, {'B', 0, 0.25, 0.1, h24, ""}}, PinCount::kTwentyFour},
      {"ESC J n feeds n/180 inch on 24 pins", "A" + Esc('J', {36}) + "B",
       {{'A', 0, 0, 0.1, h24, ""}, {'B', 0.1, 0.2, 0.1, h24, ""}}, PinCount::kTwentyFour},
      {"ESC 1 is not a 24-pin command", Esc('1') + "A\nB",
       {{'A', 0, 0, 0.1, h24, ""}, {'B', 0, 1.0 / 6, 0.1, h24, ""}}, PinCount::kTwentyFour},
  };
  // clang-format on
  RunCases(cases);
  RunCases(cases24);
}

// Columns turn into inches when the command arrives, at the pitch then in force: tabs 14 and 28
// set in condensed elite are 14 x 0.05 = 0.7 and 1.4 inch, and stay there in pica. Right margin 4
// is 0.4 inch from the paper's edge, not from the left margin, so after A, B and C the D would end
// at 0.5 and wraps. Two-byte values come low byte first: 0x20, 0x03 is 800/60 inch, past the right
// margin, and 0xF4, 0xFF is -12, a move of 0.1 inch to the left.
TEST(InterpreterTest, MarginsTabsAndPositioning) {
  // clang-format off
  const std::vector<Case> cases = {
      {"left margin in columns of pica", Esc('l', {2}) + "A",
       {{'A', 0.2, 0, 0.1, kH, ""}}},
      {"left margin in columns of elite", Esc('M') + Esc('l', {2}) + "A",
       {{'A', 2.0 / 12, 0, 1.0 / 12, kH, ""}}},
      {"margin stays in inches after a pitch change", Esc('l', {2}) + Esc('M') + "A\rB",
       {{'A', 0.2, 0, 1.0 / 12, kH, ""}, {'B', 0.2, 0, 1.0 / 12, kH, ""}}},
      {"right margin wraps to the left margin", Esc('l', {1}) + Esc('Q', {4}) + "ABCD",
       {{'A', 0.1, 0, 0.1, kH, ""}, {'B', 0.2, 0, 0.1, kH, ""}, {'C', 0.3, 0, 0.1, kH, ""},
        {'D', 0.1, 1.0 / 6, 0.1, kH, ""}}},
      {"margins closer than two columns are refused", Esc('Q', {5}) + Esc('l', {4}) + "A",
       {{'A', 0.0, 0, 0.1, kH, ""}}},
      {"a margin discards the line before it", "XY" + Esc('l', {2}) + "A",
       {{'A', 0.2, 0, 0.1, kH, ""}}},
      {"default tabs every 8 pica columns", "\tA\tB",
       {{'A', 0.8, 0, 0.1, kH, ""}, {'B', 1.6, 0, 0.1, kH, ""}}},
      {"default tabs stay after a pitch change", Esc('M') + "\tA",
       {{'A', 0.8, 0, 1.0 / 12, kH, ""}}},
      {"tabs set in condensed elite, used in pica",
       Esc('M') + Esc(0x0F) + Esc('D', {14, 28, 0}) + Ctl(0x12) + Esc('P') + "\tA\tB",
       {{'A', 0.7, 0, 0.1, kH, ""}, {'B', 1.4, 0, 0.1, kH, ""}}},
      {"tabs set in double width", Esc('W', {1}) + Esc('D', {2, 0}) + Esc('W', {0}) + "\tA",
       {{'A', 0.4, 0, 0.1, kH, ""}}},
      {"tabs count from the left margin", Esc('l', {2}) + Esc('D', {5, 0}) + "\tA",
       {{'A', 0.7, 0, 0.1, kH, ""}}},
      {"tabs move with a later margin", Esc('D', {5, 0}) + Esc('l', {2}) + "\tA",
       {{'A', 0.7, 0, 0.1, kH, ""}}},
      {"HT past the last stop is ignored", Esc('D', {5, 0}) + "ABCDEF\tG",
       {{'A', 0.0, 0, 0.1, kH, ""}, {'B', 0.1, 0, 0.1, kH, ""}, {'C', 0.2, 0, 0.1, kH, ""},
        {'D', 0.3, 0, 0.1, kH, ""}, {'E', 0.4, 0, 0.1, kH, ""}, {'F', 0.5, 0, 0.1, kH, ""},
        {'G', 0.6, 0, 0.1, kH, ""}}},
      {"HT to a stop past the right margin is ignored", Esc('Q', {10}) + Esc('D', {12, 0}) + "\tA",
       {{'A', 0.0, 0, 0.1, kH, ""}}},
      {"a value not above the last ends the stops", Esc('D', {10, 5}) + "\tA\tB",
       {{'A', 1.0, 0, 0.1, kH, ""}, {'B', 1.1, 0, 0.1, kH, ""}}},
      {"ESC D NUL clears all stops", Esc('D', {0}) + "\tA",
       {{'A', 0.0, 0, 0.1, kH, ""}}},
      {"BS goes back one character", "AB" + Ctl(8) + "C",
       {{'A', 0.0, 0, 0.1, kH, ""}, {'B', 0.1, 0, 0.1, kH, ""}, {'C', 0.1, 0, 0.1, kH, ""}}},
      {"BS stops at the left margin", Esc('l', {2}) + Ctl(8) + "A",
       {{'A', 0.2, 0, 0.1, kH, ""}}},
      {"ESC $ in 1/60 inch from the left margin", Esc('l', {2}) + Esc('$', {30, 0}) + "A",
       {{'A', 0.7, 0, 0.1, kH, ""}}},
      {"ESC $ past the right margin is ignored", "A" + Esc('$', {0x20, 0x03}) + "B",
       {{'A', 0.0, 0, 0.1, kH, ""}, {'B', 0.1, 0, 0.1, kH, ""}}},
      {"ESC \\ forward in 1/120 inch", "A" + Esc('\\', {12, 0}) + "B",
       {{'A', 0.0, 0, 0.1, kH, ""}, {'B', 0.2, 0, 0.1, kH, ""}}},
      {"ESC \\ backward", "AB" + Esc('\\', {0xF4, 0xFF}) + "C",
       {{'A', 0.0, 0, 0.1, kH, ""}, {'B', 0.1, 0, 0.1, kH, ""}, {'C', 0.1, 0, 0.1, kH, ""}}},
      {"ESC \\ left of the margin is ignored", Esc('l', {2}) + Esc('\\', {0xF4, 0xFF}) + "A",
       {{'A', 0.2, 0, 0.1, kH, ""}}},
      {"ESC \\ in 1/180 inch in LQ on 24 pins", Esc('x', {1}) + Esc('\\', {18, 0}) + "A",
       {{'A', 0.1, 0, 0.1, 24.0 / 180, "Q"}}, PinCount::kTwentyFour},
      {"CAN discards the line", "XY" + Ctl(0x18) + "A",
       {{'A', 0.0, 0, 0.1, kH, ""}}},
  };
  // clang-format on
  RunCases(cases);
}

// ESC @ resets the modes but not the place on the paper. B prints at 0.125 inch, where the 1/8
// inch line feed before the reset left the head. The next feed is 1/6 inch again, and the tab goes
// to the default 0.8 inch instead of the stop set earlier.
TEST(InterpreterTest, ResetKeepsThePaperAndRestoresTheModes) {
  // The order matters for the margin. Elite, condensed and double width are already on when ESC l
  // 5 arrives, so a column is 1/20 x 2 = 0.1 inch and the margin 0.5. Moved to the front, the same
  // command would count pica columns.
  const std::string stream = Esc('M') + Esc('W', {1}) + Esc('G') + Esc(0x0F) + Esc('S', {1}) +
                             Esc('l', {5}) + Esc('0') + Esc('D', {3, 0}) + "A\n" + "XY" + Esc('@') +
                             "B\n\tC";
  // XY was not ended by CR or LF: the reset discards it.
  ExpectGlyphs(AllGlyphs(Interpret(stream)),
               {{'A', 0.5, 1.0 / 24, 0.1, kH * 2 / 3, "WDC_"},
                {'B', 0.0, 0.125, 0.1, kH, ""},
                {'C', 0.8, 0.125 + 1.0 / 6, 0.1, kH, ""}},
               "reset");
}

// Three parallel lists with one element for each expected form. The test checks only the length of
// lengths_in against the result and then indexes the other two with the same number, so all three
// must be equally long.
struct FormCase {
  const char* name;
  std::string stream;
  // Normally the length in force when the form was opened, but longer when a character struck
  // further down has to fit, as in 7/6 + kH.
  std::vector<double> lengths_in;        // one per form
  std::vector<std::vector<char>> codes;  // the characters of each form
  // Measured from the top of its own form. It shows whether the paper below the end was carried
  // over: feeds of 54/72 inch on a 1 inch form put C at 1.5, which is 0.5 on the second form.
  std::vector<double> first_top_in;      // top of each form's first glyph (-1: none)
};

// Form length is fixed in inches when ESC C arrives: 12 lines at 1/8 are 1.5 inch, which nine
// later feeds of 1/6 inch also fill. ESC C and ESC @ can begin a new form in the middle of the old
// one. What was already struck stays on the old form, but a line not yet ended moves along, which
// is why A and B share one form in the row without the reverse feed, and the blank lines before
// them make no form.
TEST(InterpreterTest, FormsAndFormFeed) {
  // At 1/8 inch these feeds add up to exactly the 1.5 inch form. Reaching the end exactly already
  // opens the next form, so B has top 0 there.
  const std::string twelve_lines(12, '\n');
  // One ESC j goes back at most 255/216 inch, so it takes nine to make 10.625 inches. From A at 15
  // inches that leaves the head at 4.375, well above a character that lies beyond the 11 inch form
  // the reset brings back.
  std::string back_ten_inches;  // 9 x 255/216 inch
  for (int i = 0; i < 9; ++i) back_ten_inches += Esc('j', {255});
  // clang-format off
  const std::vector<FormCase> cases = {
      {"nothing printed is no form", Esc('@') + Esc('0') + Esc('C', {12}), {}, {}, {}},
      {"FF ends the form, the next one opens at its top", "A" + Ctl(0x0C) + "B",
       {11.0, 11.0}, {{'A'}, {'B'}}, {0, 0}},
      {"FF on an empty form feeds a blank one", Ctl(0x0C), {11.0}, {{}}, {-1}},
      {"ESC C n: n lines of the spacing in force", Esc('0') + Esc('C', {12}) + "A" + twelve_lines + "B",
       {1.5, 1.5}, {{'A'}, {'B'}}, {0, 0}},
      {"a later spacing change keeps the length", Esc('0') + Esc('C', {12}) + Esc('2') + "A" +
           std::string(9, '\n') + "B",
       {1.5, 1.5}, {{'A'}, {'B'}}, {0, 0}},
      {"ESC C NUL n: n inches", Esc('C', {0, 2}) + "A" + std::string(12, '\n') + "B",
       {2.0, 2.0}, {{'A'}, {'B'}}, {0, 0}},
      {"ESC C makes the current line the top of form", "A\n" + Esc('0') + Esc('C', {12}) + "B" +
           Ctl(0x0C),
       {1.0 / 6, 1.5}, {{'A'}, {'B'}}, {0, 0}},
      // A character the head went back over keeps the form it was struck
      // on, long enough to hold it, when the form is then made shorter.
      {"ESC C after a reverse feed over a character", std::string(7, '\n') + "A" +
           Esc('j', {255}) + Esc('C', {1}) + "B",
       {7.0 / 6 + kH, 1.0 / 6}, {{'A'}, {'B'}}, {7.0 / 6, 0}},
      {"the same without the reverse feed", std::string(7, '\n') + "A" + Esc('C', {1}) + "B",
       {1.0 / 6}, {{'A', 'B'}}, {0}},
      {"ESC @ after a reverse feed over a character", Esc('C', {0, 22}) + Esc('3', {216}) +
           std::string(15, '\n') + "A" + back_ten_inches + Esc('@') + "B",
       {15.0 + kH, 11.0}, {{'A'}, {'B'}}, {15.0, 0}},
      {"a form shorter than 1/6 inch is refused", Esc('3', {1}) + Esc('C', {1}) + "A\nB",
       {11.0}, {{'A', 'B'}}, {0}},
      {"a line feed past the end carries over", Esc('C', {0, 1}) + Esc('A', {54}) + "A\nB\nC",
       {1.0, 1.0}, {{'A', 'B'}, {'C'}}, {0, 0.5}},
      {"VT without tabs is a line feed", "A" + Ctl(0x0B) + "B",
       {11.0}, {{'A', 'B'}}, {0}},
      {"VT to the next tab, then to the next form", Esc('B', {2, 4, 0}) + Ctl(0x0B) + "A" +
           Ctl(0x0B) + "B" + Ctl(0x0B) + "C",
       {11.0, 11.0}, {{'A', 'B'}, {'C'}}, {2.0 / 6, 0}},
      {"VT after ESC B NUL is a carriage return", Esc('B', {0}) + "AB" + Ctl(0x0B) + "C",
       {11.0}, {{'A', 'B', 'C'}}, {0}},
  };
  // clang-format on
  for (const auto& c : cases) {
    const auto forms = Interpret(c.stream);
    // Guards the indexing below. Unlike in RunCases, the assertion stands in the test body itself,
    // so a wrong number of forms ends the test and the later cases do not run.
    ASSERT_EQ(forms.size(), c.lengths_in.size()) << "case: " << c.name;
    for (std::size_t i = 0; i < forms.size(); ++i) {
      EXPECT_NEAR(escp::Inches(forms[i].length), c.lengths_in[i], kTolerance)
          << "form " << i << " case: " << c.name;
      // The codes are gathered first and compared as one list, so a character that landed on the
      // wrong form shows up in the message of both forms.
      std::vector<char> codes;
      for (const auto& g : forms[i].glyphs) codes.push_back(static_cast<char>(g.code));
      EXPECT_EQ(codes, c.codes[i]) << "form " << i << " case: " << c.name;
      // A blank form has no first glyph to read. The -1 stands in for it and cannot be mistaken
      // for a position on the form, which starts at 0.
      const double top = forms[i].glyphs.empty() ? -1 : escp::Inches(forms[i].glyphs[0].top);
      EXPECT_NEAR(top, c.first_top_in[i], kTolerance) << "form " << i << " case: " << c.name;
    }
  }
}

// GCC 12 bug 105329, reported at the closing brace: a literal before a string cannot overlap it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
TEST(InterpreterTest, OnlyTheFormFeedControlCountsAsAFormFeed) {
  struct Counted {
    const char* name;
    std::string stream;
    std::uint64_t form_feeds;
  };
  // The byte 0Ch counts only where it is read as a control code, not as a parameter or as image
  // data. The last row is the reverse: the second VT finds no further tab and feeds a form, yet no
  // FF was sent, so the count stays 0.
  const Counted cases[] = {
      {"FF", "A" + Ctl(0x0C), 1},
      {"0Ch as a parameter", Esc('0') + Esc('C', {0x0C}) + Esc('A', {0x0C}), 0},
      {"0Ch in bit-image data", Esc('K', {2, 0}) + Ctl(0x0C) + Ctl(0x0C), 0},
      {"VT past the last tab feeds a form but is no FF", Esc('B', {1, 0}) + "\v\v", 0},
  };
  for (const auto& c : cases) {
    // Interpret returns only the forms, so the test drives an interpreter itself to reach its
    // counter.
    escp::Interpreter interpreter;
    // Fed one byte at a time, so whether a 0Ch belongs to a command must be remembered from one
    // call to the next. The cast keeps codes above 7Fh from turning negative where char is signed.
    for (const char ch : c.stream) interpreter.Feed(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(interpreter.form_feeds(), c.form_feeds) << "case: " << c.name;
  }
}
#pragma GCC diagnostic pop

// Every command that is not interpreted is still framed with its exact
// length: the "A" after it prints at the left of the line, alone.
TEST(InterpreterTest, OtherCommandsAreSkippedWithTheirParameters) {
  // The skipped bytes are mostly the printable x, so a length that is too short leaves a visible
  // glyph, and one too long swallows the A. The lengths follow each command's own rule: ESC * mode
  // 39 has 3 bytes a column, 2 x 3 = 6, and mode 72 has 6. ESC . with 2 rows of 9 dots needs 2
  // bytes a row, 4 in all. Its run-length form ends after the unpacked size, not the bytes sent:
  // 32 dots are 4 bytes, which FDh repeats out of a single x.
  const std::string bits8(3, 'x');
  // clang-format off
  const std::vector<Case> cases = {
      {"ESC K bit image", Esc('K', {3, 0}) + bits8 + "A", {}},
      {"ESC L, ESC Y, ESC Z", Esc('L', {1, 0}) + "x" + Esc('Y', {1, 0}) + "x" + Esc('Z', {2, 0}) + "xx" + "A", {}},
      {"ESC * 8-dot", Esc('*', {0, 2, 0}) + "xx" + "A", {}},
      {"ESC * 24-dot", Esc('*', {39, 2, 0}) + std::string(6, 'x') + "A", {}},
      {"ESC * 48-dot", Esc('*', {72, 1, 0}) + std::string(6, 'x') + "A", {}},
      {"ESC ^ 9-dot", Esc('^', {0, 2, 0}) + std::string(4, 'x') + "A", {}},
      {"ESC ( with its byte count", Esc('(', {'U', 1, 0, 10}) + Esc('(', {'C', 2, 0, 0x10, 0x0E}) + "A", {}},
      {"ESC . uncompressed", Esc('.', {0, 10, 10, 2, 9, 0}) + std::string(4, 'x') + "A", {}},
      {"ESC . run-length: a repeat", Esc('.', {1, 10, 10, 1, 32, 0}) + "\xFD" "x" "A", {}},
      {"ESC . run-length: literals", Esc('.', {1, 10, 10, 1, 32, 0}) + Ctl(2) + "xyz" + Ctl(0) + "w" + "A", {}},
      {"ESC & on 9 pins", Esc('&', {0, 'a', 'b'}) + std::string(24, 'x') + "A", {}},
      {"ESC & on 24 pins", Esc('&', {0, 'a', 'b'}) + Ctl(0) + Ctl(2) + Ctl(0) + std::string(6, 'x') +
           Ctl(0) + Ctl(0) + Ctl(0) + "A", {}, PinCount::kTwentyFour},
      {"ESC b channel tabs", Esc('b', {1, 5, 10, 0}) + "A", {}},
      {"ESC C NUL n", Esc('C', {0, 'x'}) + "A", {}},
      {"two-byte commands", Esc('e', {0, 'x'}) + Esc('f', {0, 'x'}) + Esc('?', {'K', 'x'}) + Esc('c', {'x', 'x'}) + "A", {}},
      {"three-byte commands", Esc(':', {0, 'x', 0}) + Esc('X', {'x', 'x', 'x'}) + "A", {}},
      {"one-byte commands", Esc('R', {'x'}) + Esc('t', {'x'}) + Esc('U', {'x'}) + Esc('p', {'x'}) +
           Esc('w', {'x'}) + Esc('r', {'x'}) + Esc('q', {'x'}) + Esc('a', {'x'}) + Esc('N', {'x'}) +
           Esc(0x19, {'x'}) + Esc('%', {'x'}) + Esc('/', {'x'}) + Esc('I', {'x'}) + Esc('m', {'x'}) +
           Esc('s', {'x'}) + Esc('i', {'x'}) + Esc('h', {'x'}) + Esc('k', {'x'}) + "A", {}},
      {"a letter no printer knows takes no parameter", Esc('z') + "A", {}},
      {"ESC ESC starts the command again", Ctl(0x1B) + Esc('K', {1, 0}) + "x" + "A", {}},
  };
  // clang-format on
  for (auto c : cases) {
    // Every row expects the same lone A at the left edge, so the tables leave the glyphs empty and
    // they are filled in here, in a copy of the row. Only the height depends on the head.
    c.glyphs = {{'A', 0.0, 0, 0.1, c.pins == PinCount::kNine ? kH : 24.0 / 180, ""}};
    ExpectGlyphs(AllGlyphs(Interpret(c.stream, c.pins)), c.glyphs, c.name);
  }
}

// GCC 12 bug 105329, reported at the closing brace: a literal before a string cannot overlap it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
TEST(InterpreterTest, StreamCutOffInACommandEndsCleanly) {
  // clang-format off
  const std::vector<Case> cases = {
      {"cut after ESC", "A" + Ctl(0x1B), {{'A', 0, 0, 0.1, kH, ""}}},
      {"cut in the parameters", "A" + Esc('C', {0}), {{'A', 0, 0, 0.1, kH, ""}}},
      {"cut in a tab list", "A" + Esc('D', {4, 8}), {{'A', 0, 0, 0.1, kH, ""}}},
      {"cut in bit-image data", "A" + Esc('K', {200, 0}) + "xyz", {{'A', 0, 0, 0.1, kH, ""}}},
      {"cut in run-length data", "A" + Esc('.', {1, 10, 10, 8, 64, 0}) + "\x05" "ab",
       {{'A', 0, 0, 0.1, kH, ""}}},
  };
  // clang-format on
  RunCases(cases);

  // A command cut off at the end of one stream does not swallow the start of
  // the next one fed to the same interpreter.
  escp::Interpreter interpreter;
  // The image announces 200 bytes and brings 3, so the interpreter is still waiting for 197 when
  // the stream ends.
  const std::string first = "A" + Esc('K', {200, 0}) + "xyz";
  for (char ch : first) interpreter.Feed(static_cast<std::uint8_t>(ch));
  // Ends the first stream and must drop the unfinished command with it. Otherwise the B that
  // follows would count as image data and never print.
  interpreter.Finish();
  interpreter.Feed(static_cast<std::uint8_t>('B'));
  interpreter.Finish();
  const auto forms = interpreter.TakeForms();
  // Finish closes the form that holds A, so B opens a second one instead of joining the first.
  ASSERT_EQ(forms.size(), 2u);
  ASSERT_EQ(forms[1].glyphs.size(), 1u);
  EXPECT_EQ(forms[1].glyphs[0].code, 'B');
}
#pragma GCC diagnostic pop

// Streams of a few kilobytes that would make pages without end stop at the
// form limit: the forms before it are handed on, the rest of the stream is
// ignored, and a normal label job is nowhere near it.
TEST(InterpreterTest, FormsStopAtTheLimit) {
  // The form length is set first, while a line is still 1/6 inch. The spacing then grows to 255/72
  // inch, so one feed spans more than 21 forms. With the two commands swapped, the form would be
  // as long as the feed.
  std::vector<std::uint8_t> one_line_form = {0x1B, 'C', 1, 0x1B, 'A', 255};
  one_line_form.insert(one_line_form.end(), 10240, '\n');
  const std::vector<std::uint8_t> form_feeds(100000, 0x0C);
  // The X comes long after the limit is reached. It must not open another form, so the row still
  // expects exactly 5.
  std::vector<std::uint8_t> printed_after = form_feeds;
  printed_after.push_back('X');
  struct LimitCase {
    const char* name;
    std::vector<std::uint8_t> stream;
    std::uint64_t limit;
    std::size_t forms;
    // True only when the stream asked for more than the limit allows. Seven form feeds with a
    // limit of 7 fill it without crossing it, and expect false.
    bool reached;
  };
  // clang-format off
  const LimitCase cases[] = {
      {"10 KB of line feeds on a one-line form", one_line_form,  escp::kDefaultMaxForms, 10000, true},
      {"100,000 form feeds",                     form_feeds,     escp::kDefaultMaxForms, 10000, true},
      {"a limit of 5, text after it",            printed_after,  5,                      5,     true},
      {"exactly the limit",                      std::vector<std::uint8_t>(7, 0x0C), 7,  7,     false},
      {"a label job",                            {'A', 0x0C},    escp::kDefaultMaxForms, 1,     false},
  };
  // clang-format on
  for (const auto& c : cases) {
    escp::Interpreter interpreter(escp::PinCount::kNine, c.limit);
    interpreter.Feed(c.stream);
    interpreter.Finish();
    const auto forms = interpreter.TakeForms();
    EXPECT_EQ(forms.size(), c.forms) << "case: " << c.name;
    // Read after TakeForms has handed the forms over, so the count has to be kept apart from the
    // list of forms.
    EXPECT_EQ(interpreter.forms_made(), c.forms) << "case: " << c.name;
    EXPECT_EQ(interpreter.form_limit_reached(), c.reached) << "case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::test_support
