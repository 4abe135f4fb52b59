/*
 * Runs a horizontal option list inside an open window over scripted keys and checks the option
 * chosen, the colours drawn and the state shared with a surrounding menu. ListRun opens the window
 * and keeps everything the list works on, and FileTypeList adds the fixed ten-option setup used by
 * most tests. Choice and link carry data both ways: a test may set them before Run, and the list
 * reads them on entry and updates them on return. Screen checks either hook the platform's wait
 * for a key, to see the list before it reacts, or look at the window after Run, since it stays
 * open.
 */
#include "input/option_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_platform.h"

namespace quentaro::input {
namespace {

using test_support::ScriptedPlatform;

// The four attributes differ from one another and from the untouched screen's 0x07, so a cell's
// colour alone tells what was drawn there.
constexpr int kBarAttr = 0x1F;     // the colour scheme's bar
constexpr int kPanelAttr = 0x4E;   // highlight of the file-type list
constexpr int kLetterAttr = 0x1C;  // first letters of the file-type list
// Lies outside the values a list can return here, 0 for Esc and 1 to 10 for an option, so a list
// that wanted more keys cannot pass for a choice.
constexpr std::int16_t kKeyNotRead = -99;

// One option list in an open window, run over a key script.
struct ListRun {
  // Options are numbered from 1, so texts[0] is stored as item 1 and the numbers match the choices
  // the list returns. Frame and interior get the same attribute, which is why the colour pictures
  // use one letter for both.
  ListRun(int row, int col, int height, int width, int interior, std::vector<std::string> texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) items.Set(static_cast<int>(i) + 1, texts[i]);
    screen.windows.OpenWindow({.row = row,
                               .col = col,
                               .height = height,
                               .width = width,
                               .interior_attr = interior,
                               .frame_attr = interior,
                               .frame_style = screen::FrameKind::kDouble});
  }
  // The chosen option, or kKeyNotRead when the list wanted more keys than
  // the script holds.
  std::int16_t Run(const char* script, const OptionListOptions& list) {
    platform.Script(script);
    try {
      // choice is input as well as output: 0 starts the list on default_item, another number on
      // that option. A test that wants a certain start sets the member before calling Run.
      OptionList(screen.windows, keys, link, list, choice);
    } catch (const test_support::ScriptExhausted&) {
      return kKeyNotRead;
    }
    return choice;
  }
  // Order matters: screen and keys are built from the members above them, and the constructor body
  // needs items and screen ready.
  ScriptedPlatform platform;
  screen::Screen screen{platform};
  std::int16_t present = 0, step = 1;
  KeyReader keys{platform, present, step};
  MenuLink link;
  dos::StringTable items{0, 10, dos::ErrorPlace::kMenuItemsStore};
  std::int16_t choice = 0;
};

// The file-type list: window at row 2, column 12, 3 high, 58 wide, options on
// row 3.
struct FileTypeList : ListRun {
  FileTypeList()
      : ListRun(2, 12, 3, 58, kBarAttr,
                {"BAT", "COM", "EXE", "ZIP", "<-ALL", "*.*", "?", "SELECT", "REDO", "PRINT"}) {}
  // flagged: the one flagged option, 0 for none.
  std::int16_t Run(const char* script, int count = 10, int flagged = 0) {
    // The flags count from 0 while options count from 1, so flagged option 3 is flags[2]. The
    // vector keeps ten entries even when count is lower.
    std::vector<bool> flags(10, false);
    if (flagged != 0) flags[static_cast<std::size_t>(flagged - 1)] = true;
    // The qualified name is needed because this Run hides the one in ListRun. Row 1 is counted
    // inside the window, which puts the options on screen row 2 + 1 = 3.
    return ListRun::Run(script, {.items = items,
                                 .flagged = flags,
                                 .count = count,
                                 .default_item = 1,
                                 .highlight_attr = kPanelAttr,
                                 .letter_attr = kLetterAttr,
                                 .mark_letters = true,
                                 .gap = 2,
                                 .row = 1});
  }
};

TEST(OptionList, FileTypeListKeys) {
  // With count 9 PRINT does not take part: Left from BAT wraps to REDO, and P is ignored, so the
  // following Enter still takes BAT. A first letter in either case accepts its option without an
  // Enter.
  struct Case {
    const char* name;
    int count;
    const char* script;
    std::int16_t choice;
    std::int16_t bar_active;
  } cases[] = {
      {"Enter takes the default", 10, "Enter", 1, -1},
      {"Left on BAT wraps to PRINT", 10, "Left Enter", 10, -1},
      {"Left on BAT wraps to REDO with 9", 9, "Left Enter", 9, -1},
      {"Right on the last wraps to BAT", 10, "Left Right Enter", 1, -1},
      {"Right on REDO wraps with 9", 9, "End Right Enter", 1, -1},
      {"Right steps", 10, "Right Right Enter", 3, -1},
      {"End", 10, "End Enter", 10, -1},
      {"End then Home", 10, "End Home Enter", 1, -1},
      {"s chooses SELECT at once", 10, "Text:s", 8, -1},
      {"S too", 10, "Right Text:S", 8, -1},
      {"P chooses PRINT", 10, "Text:P", 10, -1},
      {"P begins nothing with 9", 9, "Text:P Enter", 1, -1},
      {"the asterisk", 10, "Text:*", 6, -1},
      {"the less-than sign", 10, "Text:<", 5, -1},
      {"the question mark", 10, "Text:?", 7, -1},
      {"a key that begins nothing", 10, "Text:x Text:1 Space Enter", 1, -1},
      {"Up, Down, PgUp, PgDn and F1 are ignored", 10, "Right Up Down PgUp PgDn F1 Enter", 2, -1},
      {"Esc returns 0 and clears MenuBarActive", 10, "Right Esc", 0, 0},
  };
  for (const Case& c : cases) {
    FileTypeList l;
    EXPECT_EQ(l.Run(c.script, c.count), c.choice) << "case: " << c.name;
    // The link uses -1 for true and 0 for false; of these keys Esc alone clears the flag.
    EXPECT_EQ(l.link.MenuBarActive, c.bar_active) << "case: " << c.name;
    // Unlike the field editor, the list drops keys it has no use for in silence.
    EXPECT_EQ(l.platform.beeps, 0) << "case: " << c.name;
    EXPECT_EQ(l.platform.StepsLeft(), 0u) << "case: " << c.name;
  }
}

// The window of a list and a cell round it.
test_support::Region Around(const ListRun& l) {
  // The outer ring of cells catches drawing that spills out of the window. For the file-type list
  // this gives rows 1 to 5 and columns 11 to 70. It reads the topmost window, so it must be called
  // while the list's window is that one.
  const screen::WindowRecord& w = l.screen.windows.Top();
  return {.row = w.row - 1, .col = w.col - 1, .height = w.height + 2, .width = w.width + 2};
}

// The letters name attributes, not roles. In the warning test the colours are swapped: H is the
// window itself and b the highlighted answer.
const test_support::AttrLegend kLegend = {
    {'.', 0x07},         // the screen outside
    {'b', kBarAttr},     // the window (frame and interior) of the file-type list
    {'H', kPanelAttr},   // the highlight (and the warning's window)
    {'L', kLetterAttr},  // first letters
};

TEST(OptionList, FileTypeListLayoutLettersAndHighlight) {
  FileTypeList l;
  const test_support::Picture chars = {
      "                                                            ",
      " ╔════════════════════════════════════════════════════════╗ ",
      " ║ BAT  COM  EXE  ZIP  <-ALL  *.*  ?  SELECT  REDO  PRINT ║ ",
      " ╚════════════════════════════════════════════════════════╝ ",
      "                                                            ",
  };
  // Options start at column 14 and each begins two cells after the previous one ends: BAT fills 14
  // to 16, so COM starts at 19. The highlight covers the text alone and hides the letter mark of
  // its option.
  const test_support::Picture attrs = {
      "............................................................",
      ".bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.",
      ".bbHHHbbLbbbbLbbbbLbbbbLbbbbbbLbbbbLbbLbbbbbbbLbbbbbLbbbbbb.",
      ".bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.",
      "............................................................",
  };
  // Expectations inside a callback that is not called would pass unnoticed; this flag proves that
  // the hook ran.
  bool checked = false;
  l.platform.on_wait = [&](ScriptedPlatform& p) {
    // The first wait comes after the list is drawn and before a key is handled. Later waits would
    // show the highlight already moved.
    if (p.waits != 1) return;
    checked = true;
    test_support::ExpectPicture(p.Chars(Around(l)), chars);
    test_support::ExpectPicture(p.Attrs(kLegend, Around(l)), attrs);
  };
  // Left wraps from BAT to PRINT and Right wraps back, so the last option is highlighted and then
  // left again before Enter takes BAT.
  EXPECT_EQ(l.Run("Left Right Enter"), 1);
  EXPECT_TRUE(checked);
  // Leaving PRINT repainted its five cells and the two after it (the last is
  // the frame, in the same attribute) and restored its letter mark.
  const test_support::Picture attrs_after = {
      "............................................................",
      ".bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.",
      ".bbHHHbbLbbbbLbbbbLbbbbLbbbbbbLbbbbLbbLbbbbbbbLbbbbbLbbbbbb.",
      ".bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.",
      "............................................................",
  };
  test_support::ExpectPicture(l.platform.Attrs(kLegend, Around(l)), attrs_after);

  // items still holds all ten texts; count alone keeps PRINT off the screen and leaves its cells
  // blank.
  FileTypeList nine;
  const test_support::Picture chars_of_nine = {
      "                                                            ",
      " ╔════════════════════════════════════════════════════════╗ ",
      " ║ BAT  COM  EXE  ZIP  <-ALL  *.*  ?  SELECT  REDO        ║ ",
      " ╚════════════════════════════════════════════════════════╝ ",
      "                                                            ",
  };
  nine.platform.on_wait = [&](ScriptedPlatform& p) {
    if (p.waits == 1) test_support::ExpectPicture(p.Chars(Around(nine)), chars_of_nine);
  };
  nine.Run("Enter", 9);
}

TEST(OptionList, ALetterChoiceMovesTheHighlightAndTheFirstMatchWins) {
  // SAVE and SEND both begin with S and the highlight is on EDIT when the letter arrives. The
  // search starts from the first option and not from the current one, so SAVE wins. The picture
  // shows the highlight moved there and the letter mark of EDIT restored.
  ListRun l(2, 12, 3, 40, kBarAttr, {"SAVE", "EDIT", "SEND"});
  EXPECT_EQ(l.Run("Right Text:s", {.items = l.items,
                                   .count = 3,
                                   .default_item = 1,
                                   .highlight_attr = kPanelAttr,
                                   .letter_attr = kLetterAttr,
                                   .mark_letters = true,
                                   .gap = 2,
                                   .row = 1}),
            1);
  // clang-format off
  const test_support::Picture attrs = {
      "..........................................",
      ".bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.",
      ".bbHHHHbbLbbbbbLbbbbbbbbbbbbbbbbbbbbbbbbb.",
      ".bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.",
      "..........................................",
  };
  // clang-format on
  test_support::ExpectPicture(l.platform.Attrs(kLegend, Around(l)), attrs);
}

TEST(OptionList, WarningAnswers) {
  // With mark_letters off a letter neither accepts nor moves: after Y, y and N the Enter still
  // takes NO. With two options, Left and Right from NO both arrive at YES, one directly and the
  // other by wrapping.
  struct Case {
    const char* name;
    const char* script;
    std::int16_t choice;
  } cases[] = {
      {"NO first", "Enter", 2},
      {"letters do not choose", "Text:Y Text:y Text:N Enter", 2},
      {"Left to YES", "Left Enter", 1},
      {"Right wraps to YES", "Right Enter", 1},
      {"and back", "Left Right Enter", 2},
      {"Esc", "Esc", 0},
  };
  // NO highlighted first.
  // clang-format off
  const test_support::Picture chars = {
      "              ",
      " ╔══════════╗ ",
      " ║ YES  NO  ║ ",
      " ╚══════════╝ ",
      "              ",
  };
  // NO starts at column 38 + 3 + 2 = 43, and its two cells are the b pair; YES keeps the window's
  // colour because it has no letter mark.
  const test_support::Picture attrs = {
      "..............",
      ".HHHHHHHHHHHH.",
      ".HHHHHHHbbHHH.",
      ".HHHHHHHHHHHH.",
      "..............",
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListRun l(15, 36, 3, 12, kPanelAttr, {"YES", "NO"});
    l.platform.on_wait = [&](ScriptedPlatform& p) {
      if (p.waits != 1) return;
      test_support::ExpectPicture(p.Chars(Around(l)), chars);
      test_support::ExpectPicture(p.Attrs(kLegend, Around(l)), attrs);
    };
    // Starts on option 2, so that a hasty Enter answers NO.
    EXPECT_EQ(l.Run(c.script, {.items = l.items,
                               .count = 2,
                               .default_item = 2,
                               .highlight_attr = kBarAttr,
                               .letter_attr = kBarAttr,
                               .mark_letters = false,
                               .gap = 2,
                               .row = 1}),
              c.choice)
        << "case: " << c.name;
  }
}

TEST(OptionList, MenuLinkStepsAndFlaggedOptions) {
  // A step counts from the incoming choice, or from the default 1 when that is 0: 1 - 1 wraps to
  // 10, and 10 + 1 wraps to 1. It applies when MenuNotCancelled is -1 and is ignored when it is 0.
  // In the first mode a flagged option returns as soon as the highlight reaches it; in the second
  // the highlight passes over it, and Down is needed to end there.
  struct Case {
    const char* name;
    int flagged;  // the one flagged option, 0 for none
    std::int16_t not_cancelled;
    std::int16_t step;
    std::int16_t choice_in;
    const char* script;
    std::int16_t choice;
    std::size_t steps_left;
  } cases[] = {
      {"a step after a bar menu", 0, -1, 1, 0, "Enter", 2, 0},
      {"a step back wraps to the last", 0, -1, -1, 0, "Enter", 10, 0},
      {"a step from the given choice", 0, -1, 1, 10, "Enter", 1, 0},
      {"no step after a cancelled bar menu", 0, 0, 1, 4, "Enter", 4, 0},
      {"a flagged neighbour returns unread", 2, -1, 1, 0, "Enter", 2, 1},
      {"a flagged start returns unread", 1, -1, 0, 0, "Enter", 1, 1},
      {"a flagged option reached by a move", 3, -1, 0, 0, "Right Right Enter", 3, 1},
      {"not at once after a cancelled bar menu", 2, 0, 1, 0, "Right Right Enter", 3, 0},
      {"Down ends on a flagged option", 3, 0, 0, 3, "Down Enter", 3, 1},
      {"Down does nothing on a plain one", 3, 0, 0, 2, "Down Enter", 2, 0},
      {"Esc on a flagged option", 3, 0, 0, 3, "Esc", 0, 0},
  };
  for (const Case& c : cases) {
    FileTypeList l;
    l.link.MenuNotCancelled = c.not_cancelled;
    l.link.MenuStep = c.step;
    l.choice = c.choice_in;
    EXPECT_EQ(l.Run(c.script, 10, c.flagged), c.choice) << "case: " << c.name;
    // A return on a flagged option happens before the next key is read, so the Enter stays in the
    // script and one step is left.
    EXPECT_EQ(l.platform.StepsLeft(), c.steps_left) << "case: " << c.name;
    // The step is used up by the call, even in the cases that ignore it, so the next list does not
    // move again. MenuNotCancelled is left as the caller set it.
    EXPECT_EQ(l.link.MenuStep, 0) << "case: " << c.name;
    EXPECT_EQ(l.link.MenuNotCancelled, c.not_cancelled) << "case: " << c.name;
    EXPECT_EQ(l.link.MenuBarActive, c.choice == 0 ? 0 : -1) << "case: " << c.name;
  }
}

TEST(OptionList, AMouseEventMovesBeforeItsEnterAccepts) {
  FileTypeList l;
  // keys was built from present in the constructor, so the reader has to follow the variable
  // itself for this later change to count.
  l.present = -1;
  l.platform.mouse_installed = true;
  // Three columns right of the centre with the left button down.
  EXPECT_EQ(l.Run("Buttons:1&MouseTo:10,43"), 2);
}

}  // namespace
}  // namespace quentaro::input
