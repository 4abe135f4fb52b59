/*
 * Drives a one-line field editor with scripted keystrokes on a fake platform and checks the
 * screen, cursor, beeps, returned text and exit code. Field holds that platform together with the
 * screen and key reader built on it; a test sets its options, calls Run with a script and then
 * reads the outcome from its members. A script that runs dry throws out of the editor, which lets
 * a test inspect an edit still in progress. Most tests are tables of cases, and a fresh Field per
 * case keeps beeps, cursor and leftover keys from carrying over.
 */
#include "input/field_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "screen/window_stack.h"
#include "support/scripted_platform.h"

namespace quentaro::input {
namespace {

using test_support::ScriptedPlatform;

// The modes the tests use.
constexpr FieldMode kAnyUpper{.kind = FieldKind::kAny, .letters = LetterCase::kUpper};
constexpr FieldMode kAnyLower{.kind = FieldKind::kAny, .letters = LetterCase::kLower};
// Leaving letters at its default keeps the case as typed: the yes/no test below gets yN back from
// a small y and a capital N.
constexpr FieldMode kAnyAsTyped{.kind = FieldKind::kAny};
constexpr FieldMode kAnyNotEmpty{.kind = FieldKind::kAny, .refuse_empty = true};
constexpr FieldMode kYesNo{.kind = FieldKind::kYesNo};
constexpr FieldMode kYesNoUpper{.kind = FieldKind::kYesNo, .letters = LetterCase::kUpper};
constexpr FieldMode kYesNoLower{.kind = FieldKind::kYesNo, .letters = LetterCase::kLower};
constexpr FieldMode kAmount{.kind = FieldKind::kAmount};
constexpr FieldMode kAmountNotEmpty{.kind = FieldKind::kAmount, .refuse_empty = true};
// A letter conversion has no digit to change, but it does switch off the dollar display after
// Enter; the last case of the amount test depends on that.
constexpr FieldMode kAmountUpper{.kind = FieldKind::kAmount, .letters = LetterCase::kUpper};
constexpr int kFieldAttr = 0x70;  // foreground 0 on background 15, used as 7

// For text that is all blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the erase
// starts at the front and leaves an empty string.
std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The editor returns its text filled with blanks to the field width, so expected values are
// brought to the same length. resize would also cut a longer text.
std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// One field on the scripted platform. Run returns true when the edit ended;
// false when it was still waiting for a key as the script ran out, so the
// screen shows the edit under way.
struct Field {
  Field(int row_, int col_, int length_, FieldMode mode_ = kAnyUpper)
      : row(row_), col(col_), length(length_), mode(mode_) {}

  // Built anew on every Run, so a test may change allow_minus or exit_keys after constructing the
  // Field, as long as it does so before the run starts.
  FieldOptions Options() const {
    return {.row = row,
            .col = col,
            .length = length,
            .mode = mode,
            .allow_minus = allow_minus,
            .fore = 0,
            .back = 15,
            .trail_back = 1,
            .exit_keys = exit_keys};
  }
  // Keys queued with platform.Script before this call are played first and the script given here
  // follows them; the decimal test relies on that to type a value and then press Enter.
  bool Run(const std::string& script, const std::string& initial = "") {
    platform.Script(script);
    try {
      // initial and result are separate strings here. The case where both are the same variable
      // needs a direct call, because Run takes initial as its own argument.
      FieldEditor(screen.console, keys, Options(), initial, result, exit_code);
    } catch (const test_support::ScriptExhausted&) {
      // result and exit_code prove nothing on this path, so callers look at the screen, cursor and
      // beeps instead.
      return false;
    }
    return true;
  }
  // Text takes its last column inclusively, hence the - 1: 15 cells from column 31 are columns 31
  // to 45.
  std::string Shown(int cells) const { return platform.Text(row, col, col + cells - 1); }

  int row, col, length;
  FieldMode mode;
  bool allow_minus = false;
  ExitKeySet exit_keys = {ExitKey::kF1};
  // Members are initialised in the order of declaration. screen is built from platform, and keys
  // from platform, present and step, so moving either of them up would hand it objects that do not
  // exist yet.
  ScriptedPlatform platform;
  screen::Screen screen{platform};
  std::int16_t present = 0, step = 1;
  KeyReader keys{platform, present, step};
  // Starting values that no test expects from a finished edit: a result still reading unset, or an
  // exit code of -1, shows that the editor did not write it. Enter gives 0 and an enabled exit key
  // its own number.
  std::string result = "unset";
  std::int16_t exit_code = -1;
};

// The label name: row 3, column 31, 15 cells, capitals, F1 besides Enter.
TEST(FieldEditor, LabelNameEditing) {
  // A null result means the script is expected to run out with the edit still open; cursor_col is
  // then compared and exit_code is not. With a result it is the other way round.
  struct Case {
    const char* name;
    const char* script;
    const char* shown;   // columns 31-45 at the end
    int cursor_col;      // while still editing; 0 when the edit ended
    const char* result;  // after Enter or F1 (without the padding)
    int exit_code;
    int beeps;
  } cases[] = {
      {"small letters become capitals", "Text:abc", "ABC", 34, nullptr, 0, 0},
      {"Enter returns them padded", "Text:abc Enter", "ABC", 0, "ABC", 0, 0},
      {"15 characters fill the field", "Text:abcdefghijklmno", "ABCDEFGHIJKLMNO", 46, nullptr, 0,
       0},
      {"a 16th is refused", "Text:abcdefghijklmnop Enter", "ABCDEFGHIJKLMNO", 0, "ABCDEFGHIJKLMNO",
       0, 1},
      {"insert into a full field beeps", "Text:abcdefghijklmno Home Right Ins Text:xy",
       "ABCDEFGHIJKLMNO", 32, nullptr, 0, 2},
      {"after a Del the insert shifts the rest right",
       "Text:abcdefghijklmno Home Right Ins Text:x Del Text:x", "AXCDEFGHIJKLMNO", 33, nullptr, 0,
       1},
      {"insert in the middle", "Text:ac Left Ins Text:b Enter", "ABC", 0, "ABC", 0, 0},
      {"overwrite in the middle", "Text:abc Home Right Text:x Enter", "AXC", 0, "AXC", 0, 0},
      {"Ins switches back to overwrite", "Text:ac Home Ins Ins Text:x Enter", "XC", 0, "XC", 0, 0},
      {"End then Right stands on the fourth cell", "Text:ab End Right", "AB", 34, nullptr, 0, 0},
      {"and Enter returns the two letters", "Text:ab End Right Enter", "AB", 0, "AB", 0, 0},
      {"and an insert there comes after the blank", "Text:ab End Right Ins Text:c Enter", "AB C", 0,
       "AB C", 0, 0},
      {"leading blanks go on Enter", "Space Space Text:ab Enter", "AB", 0, "AB", 0, 0},
      {"Left on the first cell beeps", "Left", "", 31, nullptr, 0, 1},
      {"Backspace on the first cell beeps", "Text:a Home Backspace", "A", 31, nullptr, 0, 1},
      {"Right on the 15th cell beeps", "Text:abcdefghijklmno Left Right", "ABCDEFGHIJKLMNO", 45,
       nullptr, 0, 1},
      {"Backspace right of a full field", "Text:abcdefghijklmno Backspace Enter", "ABCDEFGHIJKLMN",
       0, "ABCDEFGHIJKLMN", 0, 0},
      {"Backspace in the middle", "Text:abc Left Backspace", "AC", 32, nullptr, 0, 0},
      {"Del in the middle", "Text:abc Home Del", "BC", 31, nullptr, 0, 0},
      {"Del past the end changes nothing", "Text:ab Del", "AB", 33, nullptr, 0, 0},
      {"Esc empties the field and keeps editing", "Text:abc Esc", "", 31, nullptr, 0, 0},
      {"Ctrl+End as well", "Text:abc Left CtrlEnd", "", 31, nullptr, 0, 0},
      {"typing goes on after Esc", "Text:abc Esc Text:d Enter", "D", 0, "D", 0, 0},
      {"F1 ends at once, leading blanks kept", "Space Text:ab F1", " AB", 0, " AB", 1, 0},
      {"F2, Up and PgDn beep", "F2 Up PgDn Text:a Enter", "A", 0, "A", 0, 3},
      {"keys outside blank to tilde beep", "Char:130 Tab Char:127 Scan:30 Text:a Enter", "A", 0,
       "A", 0, 4},
      {"keys without a use beep", "Unnamed F11 F12 Scan:32 Text:a Enter", "A", 0, "A", 0, 4},
      {"only letters a to z convert", "Char:132 Text:1~ Enter", "1~", 0, "1~", 0, 1},
  };
  // The field and a cell either side: the field alone is drawn.
  const test_support::Region around{.row = 3, .col = 30, .height = 1, .width = 17};
  // The cells on either side keep the 0x07 of the untouched screen, so a field drawn one cell too
  // wide shows up as an F where a dot belongs.
  const test_support::AttrLegend legend = {{'.', 0x07}, {'F', kFieldAttr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f(3, 31, 15);
    const bool ended = f.Run(c.script);
    // EXPECT rather than ASSERT lets the screen and beep checks below still report for a case that
    // ended the wrong way.
    EXPECT_EQ(ended, c.result != nullptr) << "case: " << c.name;
    // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    test_support::ExpectPicture(f.platform.Chars(around), {" " + Padded(c.shown, 15) + " "});
#pragma GCC diagnostic pop
    test_support::ExpectPicture(f.platform.Attrs(legend, around),
                                {"." + std::string(15, 'F') + "."});
    EXPECT_EQ(f.platform.beeps, c.beeps) << "case: " << c.name;
    // An edit that ended too early would leave keys unread, which the text alone might not reveal.
    EXPECT_EQ(f.platform.StepsLeft(), 0u) << "case: " << c.name;
    if (ended) {
      EXPECT_EQ(f.result, Padded(c.result, 15)) << "case: " << c.name;
      EXPECT_EQ(f.exit_code, c.exit_code) << "case: " << c.name;
      // Ending the edit hides the cursor and leaves the field's colours as the console's current
      // ones; both are part of what the caller gets back.
      EXPECT_FALSE(f.platform.cursor_visible) << "case: " << c.name;
      EXPECT_EQ(f.screen.console.CurrentAttr(), kFieldAttr) << "case: " << c.name;
    } else {
      EXPECT_TRUE(f.platform.cursor_visible) << "case: " << c.name;
      EXPECT_EQ(f.platform.cursor_row, 3) << "case: " << c.name;
      // The cursor can stand one cell beyond the field: 15 letters typed from column 31 fill
      // columns 31 to 45 and leave it on 46.
      EXPECT_EQ(f.platform.cursor_col, c.cursor_col) << "case: " << c.name;
    }
  }
}

TEST(FieldEditor, StartingValues) {
  // The initial value goes through the same conversion as typed letters: AbC becomes abc, and a
  // capital X typed over its first cell gives xbc. A value longer than the field is cut on entry,
  // so ABCDEFGHIJ in eight cells comes back as ABCDEFGH, with the x typed after End refused.
  struct Case {
    const char* name;
    int col, length;
    FieldMode mode;
    const char* initial;
    const char* script;
    const char* result;
  } cases[] = {
      {"the pattern starts on its asterisk", 33, 8, kAnyUpper, "*", "Nothing", nullptr},
      {"Enter keeps it", 33, 8, kAnyUpper, "*", "Enter", "*"},
      {"a small r replaces it with a capital", 33, 8, kAnyUpper, "*", "Text:r Enter", "R"},
      {"capitals convert the initial value", 31, 15, kAnyUpper, "ab1c", "Enter", "AB1C"},
      {"small letters convert it", 31, 15, kAnyLower, "AbC", "Text:X Enter", "xbc"},
      {"and typed capitals", 31, 15, kAnyLower, "", "Text:Ab Enter", "ab"},
      {"a long initial value is cut", 33, 8, kAnyAsTyped, "ABCDEFGHIJ", "End Text:x Enter",
       "ABCDEFGH"},
      {"End on a padded value goes past the padding", 31, 15, kAnyAsTyped, "AB             ",
       "End Text:x", nullptr},
  };
  for (const Case& c : cases) {
    Field f(3, c.col, c.length, c.mode);
    const bool ended = f.Run(c.script, c.initial);
    // This has to be ASSERT: the branches below are picked by ended, and an edit that ended
    // unexpectedly would pass a null result to Padded, which builds a std::string from it. A
    // failure here skips the remaining cases.
    ASSERT_EQ(ended, c.result != nullptr) << "case: " << c.name;
    if (ended) {
      EXPECT_EQ(f.result, Padded(c.result, static_cast<std::size_t>(c.length)))
          << "case: " << c.name;
    } else if (std::string(c.script) == "Nothing") {
      EXPECT_EQ(f.Shown(c.length), Padded(c.initial, static_cast<std::size_t>(c.length)))
          << "case: " << c.name;
      // The first key overwrites the initial value from its first cell, which is why a typed r
      // replaces the asterisk instead of following it.
      EXPECT_EQ(f.platform.cursor_col, c.col) << "case: " << c.name;
    } else {
      // Blanks passed in as part of the initial value count as text for End. The cursor therefore
      // lands on 31 + 15 = 46, beyond the last cell, and the x has no room and beeps.
      EXPECT_EQ(f.platform.beeps, 1) << "case: " << c.name;
      EXPECT_EQ(f.platform.cursor_col, c.col + c.length) << "case: " << c.name;
    }
  }
}

TEST(FieldEditor, TheLabelNameAsItsOwnInitialValueIsLeftAlignedFirst) {
  Field f(3, 31, 15);
  f.result = "  disk";
  f.platform.Script("Nothing");
  try {
    // initial and result are one variable here, so the editor must not clear or overwrite its
    // output before it has used the input.
    FieldEditor(f.screen.console, f.keys, f.Options(), f.result, f.result, f.exit_code);
  } catch (const test_support::ScriptExhausted&) {
  }
  // The two leading blanks are gone before any key is read, whereas blanks typed in front stay
  // until Enter removes them, and F1 even returns them.
  EXPECT_EQ(f.Shown(15), Padded("DISK", 15));
  EXPECT_EQ(f.platform.cursor_col, 31);

  // A distinct result variable does not change what is shown.
  Field g(3, 31, 15);
  // What result held before the call must not leak into the field when a different initial value
  // is given.
  g.result = "  old";
  EXPECT_TRUE(g.Run("Enter", "new"));
  EXPECT_EQ(g.result, Padded("NEW", 15));
}

TEST(FieldEditor, ExitKeysEndWithTheirNumberOnlyWhenEnabled) {
  // The order has to match the ExitKey numbering, because keys[k - 1] is paired with
  // static_cast<ExitKey>(k). PgUp comes before Down, so they are 12 and 13.
  const char* keys[] = {"F1", "F2", "F3",  "F4", "F5",   "F6",   "F7",
                        "F8", "F9", "F10", "Up", "PgUp", "Down", "PgDn"};
  for (int k = 1; k <= kExitKeyCount; ++k) {
    Field all(3, 31, 15);
    // Typing x first shows that an exit key also hands back the text entered so far, converted and
    // padded as Enter would do it.
    for (int j = 1; j <= kExitKeyCount; ++j) all.exit_keys.Add(static_cast<ExitKey>(j));
    EXPECT_TRUE(all.Run(std::string("Text:x ") + keys[k - 1])) << keys[k - 1];
    EXPECT_EQ(all.exit_code, k) << keys[k - 1];
    EXPECT_EQ(all.result, Padded("X", 15)) << keys[k - 1];

    // Only key k enabled.
    Field one(3, 31, 15);
    // The assignment replaces the default set, so F1 is disabled too unless k is 1.
    one.exit_keys = {static_cast<ExitKey>(k)};
    std::string others;
    for (int j = 1; j <= kExitKeyCount; ++j) {
      if (j != k) others += std::string(keys[j - 1]) + " ";
    }
    EXPECT_TRUE(one.Run(others + keys[k - 1])) << keys[k - 1];
    EXPECT_EQ(one.exit_code, k) << keys[k - 1];
    // Each disabled key beeps once and the edit goes on; an edit ended by one of them would stop
    // short of this count and give the wrong number.
    EXPECT_EQ(one.platform.beeps, kExitKeyCount - 1) << keys[k - 1];
  }
}

TEST(FieldEditor, QuestionModeAndTheNonEmptyModifier) {
  // In the first case x and 1 beep while y and N are stored, giving yN with two beeps. The
  // conversion to small letters has no effect on a yes/no field, so a typed Y stays Y.
  struct Case {
    const char* name;
    FieldMode mode;
    const char* script;
    const char* result;  // nullptr: still editing
    int beeps;
  } cases[] = {
      {"Y and N only", kYesNo, "Text:xy1N Enter", "yN", 2},
      {"as capitals", kYesNoUpper, "Text:yn Enter", "YN", 0},
      {"never as small letters", kYesNoLower, "Text:Y Enter", "Y", 0},
      {"an empty field refused", kAnyNotEmpty, "Enter", nullptr, 1},
      {"a field of blanks refused", kAnyNotEmpty, "Space Space Enter", nullptr, 1},
      {"and then a value taken", kAnyNotEmpty, "Enter Text:a Enter", "a", 1},
      {"an empty field taken", kAnyUpper, "Enter", "", 0},
  };
  for (const Case& c : cases) {
    // The refusing modes treat a field of blanks like an empty one: Enter beeps once and editing
    // goes on, so a letter typed afterwards can still be accepted.
    Field f(5, 10, 4, c.mode);
    const bool ended = f.Run(c.script);
    EXPECT_EQ(ended, c.result != nullptr) << "case: " << c.name;
    if (ended) {
      EXPECT_EQ(f.result, Padded(c.result, 4)) << "case: " << c.name;
    }
    EXPECT_EQ(f.platform.beeps, c.beeps) << "case: " << c.name;
  }
}

TEST(FieldEditor, IntegerModeTakesDigitsAndOneLeadingMinus) {
  // The minus gets a cell of its own: with length 3, -123 fits. In the last case Home and Del
  // reduce -12 to 12 and the width to three again; 3 and 4 overwrite the two digits, 5 takes the
  // third cell and 6 beeps, leaving 345.
  struct Case {
    const char* name;
    bool allow_minus;
    const char* script;
    const char* result;
    int beeps;
  } cases[] = {
      {"digits only", false, "Text:1a2.3 Enter", "123", 2},
      {"no minus without allow_minus", false, "Text:-1 Enter", "1", 1},
      {"a minus in front widens the field", true, "Text:-123 Enter", "-123", 0},
      {"a minus typed later goes in front", true, "Text:12 Home Text:- Enter", "-12", 0},
      {"not elsewhere", true, "Text:1- Enter", "1", 1},
      {"a second minus is refused", true, "Text:-1 Home Text:- Enter", "-1", 1},
      {"removing the minus gives its cell back", true, "Text:-12 Home Del Text:3456 Enter", "345",
       1},
  };
  for (const Case& c : cases) {
    Field f(5, 10, 3, {FieldKind::kInteger});
    f.allow_minus = c.allow_minus;
    EXPECT_TRUE(f.Run(c.script)) << "case: " << c.name;
    // Trimmed because the returned width may differ between cases with and without a minus; the
    // digits are what matters here.
    EXPECT_EQ(Trimmed(f.result), c.result) << "case: " << c.name;
    EXPECT_EQ(f.platform.beeps, c.beeps) << "case: " << c.name;
  }
}

TEST(FieldEditor, RealModeChecksTheNumberOnEnter) {
  // Points, minus signs and inner blanks are taken while typing, and the number as a whole is
  // judged on Enter. A refused value therefore costs exactly one beep, even 1.2.3 with its two
  // points. An empty field passes.
  struct Case {
    const char* name;
    const char* typed;
    bool accepted;
  } cases[] = {
      {"a decimal number", "Text:-12.5", true},
      {"no decimals", "Text:42", true},
      {"a point first", "Text:.5", true},
      {"a point last", "Text:5.", true},
      {"an empty field", "Nothing", true},
      {"a lone point", "Text:.", false},
      {"a lone minus", "Text:-", false},
      {"a minus and a point", "Text:-.", false},
      {"two points", "Text:1.2.3", false},
      {"a blank inside", "Text:1 End Right Text:2", false},
  };
  for (const Case& c : cases) {
    Field f(5, 10, 6, {FieldKind::kDecimal});
    // Needed for the cases with a minus; without it the sign would beep as it is typed and upset
    // the count.
    f.allow_minus = true;
    f.platform.Script(c.typed);
    EXPECT_EQ(f.Run("Enter"), c.accepted) << "case: " << c.name;
    EXPECT_EQ(f.platform.beeps, c.accepted ? 0 : 1) << "case: " << c.name;
    if (!c.accepted) {
      EXPECT_TRUE(f.platform.cursor_visible) << "case: " << c.name;
    }
  }
  // A refused value leaves the edit running on the aligned text, cursor in place.
  Field refused(5, 10, 6, {FieldKind::kDecimal});
  EXPECT_FALSE(refused.Run("Right Text:1.2. Enter"));
  EXPECT_EQ(refused.Shown(6), "1.2.  ");
  // Right leaves column 10 blank, so the four characters fill 11 to 14 and the cursor stops on 15.
  // Enter moves the text to 10 to 13 but not the cursor.
  EXPECT_EQ(refused.platform.cursor_col, 15);
  // Backspace there takes the blank the alignment put under the cursor, so
  // the second point stays; the next one removes it.
  Field mended(5, 10, 6, {FieldKind::kDecimal});
  EXPECT_TRUE(mended.Run("Right Text:1.2. Enter Backspace Enter Backspace Enter"));
  EXPECT_EQ(mended.result, "1.2   ");
  // The first two Enters are refused, one beep each. The first Backspace removes the blank in
  // column 14, the second the point in column 13, and the third Enter accepts 1.2.
  EXPECT_EQ(mended.platform.beeps, 2);
  EXPECT_EQ(mended.platform.StepsLeft(), 0u);
}

TEST(FieldEditor, AmountModeKeepsTwoDecimalsAndShowsAnAmount) {
  constexpr int kTrailAttr = 0x17;  // foreground 7 on TrailBack 1
  // The point in the fifth cell widens the six-cell field to seven so that
  // two decimals fit; three blanks in the trail colour follow it.
  Field editing(5, 10, 6, kAmount);
  // Without an Enter the field still shows the plain text; the dollar form appears when the edit
  // ends.
  EXPECT_FALSE(editing.Run("Text:1234.5"));
  EXPECT_EQ(editing.Shown(10), "1234.5    ");
  for (int c = 10; c <= 16; ++c) EXPECT_EQ(editing.platform.Attr(5, c), kFieldAttr) << c;
  for (int c = 17; c <= 19; ++c) EXPECT_EQ(editing.platform.Attr(5, c), kTrailAttr) << c;
  EXPECT_EQ(editing.platform.cursor_col, 16);
  // Drawing the trail cells must not leave their colour behind as the current one.
  EXPECT_EQ(editing.screen.console.CurrentAttr(), kFieldAttr);

  Field f(5, 10, 6, kAmount);
  EXPECT_TRUE(f.Run("Text:1234.5 Enter"));
  // The caller gets the text as typed, padded to the widened seven cells; the dollar sign, comma
  // and added zero exist on the screen alone.
  EXPECT_EQ(f.result, "1234.5 ");
  EXPECT_EQ(f.Shown(9), "$1,234.50");
  EXPECT_EQ(f.screen.console.CurrentAttr(), kFieldAttr);

  // A value passed in with one decimal gets its second at once, so 12.5 comes back as 12.50, while
  // a typed 12.5 comes back unchanged. Leading zeros stay in the result 007.1 but are dropped from
  // the displayed $7.10.
  struct Case {
    const char* name;
    FieldMode mode;
    const char* initial;
    const char* script;
    const char* result;  // nullptr: refused, still editing
    const char* shown;
  } cases[] = {
      {"three decimals are refused", kAmount, "", "Text:1.234 Enter", nullptr, "1.234 "},
      {"a second decimal is added to the start", kAmount, "12.5", "Enter", "12.50", "$12.50"},
      {"a negative amount", kAmount, "", "Text:-5 Enter", "-5", "-$5.00"},
      {"zeros in front go", kAmount, "", "Text:007.1 Enter", "007.1", "$7.10"},
      {"refusing an empty field shows the amount too", kAmountNotEmpty, "", "Text:1000000 Enter",
       "1000000", "$1,000,000.00"},
      {"a letter conversion does not", kAmountUpper, "", "Text:12.5 Enter", "12.5", "12.5  "},
  };
  for (const Case& c : cases) {
    Field g(5, 10, 7, c.mode);
    g.allow_minus = true;
    const bool ended = g.Run(c.script, c.initial);
    EXPECT_EQ(ended, c.result != nullptr) << "case: " << c.name;
    if (ended) {
      EXPECT_EQ(Trimmed(g.result), c.result) << "case: " << c.name;
    }
    // Reads as many cells as the expected text has, since an amount can outgrow its field:
    // $1,000,000.00 takes 13 cells, columns 10 to 22, from a field of seven.
    EXPECT_EQ(g.platform.Text(5, 10, 10 + static_cast<int>(std::string(c.shown).size()) - 1),
              c.shown)
        << "case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::input
