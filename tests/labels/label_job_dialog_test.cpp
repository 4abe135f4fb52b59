// The label job's dialogs: the warning for more than one label, the
// label-name window, and the outcomes the main flow acts on.
#include <gtest/gtest.h>

#include "labels/label_job_fixture.h"
#include "labels/label_windows.h"

namespace quentaro::labels {
namespace {

// The warning's window (the screen round it depends on the case before).
constexpr test_support::Region kWarning{.row = 11, .col = 19, .height = 7, .width = 47};
// Only the height is given. The pictures compared with this region are 6 rows of 80 characters
// starting at screen row 1, so the other fields must keep defaults that cover the full width from
// the top left.
constexpr test_support::Region kTopRows{.height = 6};

class LabelJobDialogTest : public LabelJobTest {
 protected:
  // Takes its attributes from the fixture's colours, which exist by then because the base class is
  // constructed before this member. A change of colour scheme moves the legend along with it,
  // while 0x07 and 0x70 stay fixed.
  const test_support::AttrLegend legend = {
      {'.', 0x07},                 // the screen under the windows
      {'p', colours.PanelAttr},    // the windows
      {'W', colours.WarningAttr},  // the warning's caption
      {'b', colours.BarAttr},      // the highlight, the file-type window
      {'F', 0x70},                 // the field
  };
  void SetUp() override {
    // Every selection starts with the label name cleared.
    disk_label.clear();
    // Drive 1 is the A: of drive_spec. The free space given here is the figure the tests pass to
    // ExpectedJob, so the two must change together.
    platform.SetDrive(1, test_support::ScriptedPlatform::Files({}), 1457664);
    // The main flow's file-type window, the only window open on entry.
    screen.windows.OpenWindow(FileTypeWindow(colours));
  }
};

// Each case runs the whole job over 66 names, which need (66 + 64) / 65 = 2 labels, so the warning
// comes up every time and the scripted keys decide how the job ends.
TEST_F(LabelJobDialogTest, TheWarningAsksWhetherToGoOnWithMoreThanOneLabel) {
  struct Case {
    const char* name;
    const char* keys;
    LabelOutcome outcome;
    // The name as it must be printed: upper case and padded to 15 characters, so typing abc gives
    // ABC and 12 blanks.
    std::string label15;  // empty: nothing printed
  };
  // clang-format off
  const Case cases[] = {
      {"NO, highlighted first", "Enter",                       LabelOutcome::kAborted, ""},
      {"Esc",                   "Esc",                         LabelOutcome::kAborted, ""},
      {"letters do not choose", "Text:y Text:n Esc",           LabelOutcome::kAborted, ""},
      {"YES",                   "Left Enter Text:abc Enter",   LabelOutcome::kPrinted, "ABC            "},
  };
  // clang-format on
  // NO highlighted.
  const test_support::Picture warning_chars = {
      "╔══════════════  W A R N I N G  ══════════════╗",
      "║                                             ║",
      "║       All File Will Not Fit on Label        ║",
      "║          Do You Wish to Continue ?          ║",
      "║                                             ║",
      "║                  YES  NO                    ║",
      "╚════════════════            ═════════════════╝",
  };
  // One letter of the legend for each cell of the picture above. The two b cells lie under NO,
  // which is why Enter alone declines.
  const test_support::Picture warning_attrs = {
      "pppppppppppppppWWWWWWWWWWWWWWWWWppppppppppppppp",
      "ppppppppppppppppppppppppppppppppppppppppppppppp",
      "ppppppppppppppppppppppppppppppppppppppppppppppp",
      "ppppppppppppppppppppppppppppppppppppppppppppppp",
      "ppppppppppppppppppppppppppppppppppppppppppppppp",
      "ppppppppppppppppppppppppbbppppppppppppppppppppp",
      "ppppppppppppppppppppppppppppppppppppppppppppppp",
  };
  for (const Case& c : cases) {
    test_support::ScriptedPlatform& p = platform;
    // The cases share one fixture, so the traces of the case before are wiped first. Without this
    // the second case would count 4 beeps instead of 2.
    p.printed.clear();
    p.beeps = 0;
    disk_label.clear();
    const std::vector<std::string> names = SetNames(66);
    // The job closes every window, so from the second case on the file-type window has to be
    // opened again. In the first case SetUp has already done it.
    if (screen.windows.WindowDepth() == 0) {
      screen.windows.OpenWindow(FileTypeWindow(colours));
    }
    // Row 20 lies below the warning, which covers rows 11 to 17, so this text shows afterwards
    // whether the screen was cleared or only the windows were closed.
    screen.text.PutText(20, 1, "BACKDROP", 0x07);
    p.Script(c.keys);
    bool warned = false;
    p.on_wait = [&](test_support::ScriptedPlatform& s) {
      // The callback runs at every wait for a key, but only the first one shows the untouched
      // warning. Later waits may have YES highlighted or the label-name window open.
      if (warned) return;
      warned = true;
      SCOPED_TRACE(c.name);
      EXPECT_EQ(s.beeps, 2);
      // The answer box's blank frame lies on the warning's bottom frame line.
      test_support::ExpectPicture(s.Chars(kWarning), warning_chars);
      test_support::ExpectPicture(s.Attrs(legend, kWarning), warning_attrs);
    };
    const LabelOutcome outcome = LabelJob(screen, keys, state);
    // Without this check a job that skipped the warning would also skip every expectation inside
    // the callback.
    EXPECT_TRUE(warned) << "case: " << c.name;
    EXPECT_EQ(outcome, c.outcome) << "case: " << c.name;
    EXPECT_EQ(screen.windows.WindowDepth(), 0) << "case: " << c.name;
    EXPECT_EQ(Printed(), c.label15.empty() ? "" : ExpectedJob(names, c.label15, 1457664))
        << "case: " << c.name;
    // Every scripted key must have been used. In the letters case this shows that neither y nor n
    // ended the job before Esc did.
    EXPECT_EQ(p.StepsLeft(), 0u) << "case: " << c.name;
    if (c.outcome == LabelOutcome::kAborted) {
      EXPECT_EQ(p.Text(20, 1, 8), "        ") << "the screen is cleared, case: " << c.name;
    }
  }
}

// 65 names are the most that one label holds, so the job goes straight to the label name.
TEST_F(LabelJobDialogTest, TheLabelNameWindowReplacesTheFileTypeWindow) {
  const std::vector<std::string> names = SetNames(65);
  const test_support::Picture label_chars = {
      "                                                                                ",
      "               ╔═══════════════════════════════════════════════╗                ",
      "               ║ DISK LABEL :                                  ║                ",
      "               ╚═════════════════ F1 = ABORT ══════════════════╝                ",
      "                                                                                ",
      "                                                                                ",
  };
  // The F cells are the 15 characters of the field. They follow 15 cells of screen and 15 of
  // window, so the field starts at column 31, where the cursor is expected.
  const test_support::Picture label_attrs = {
      "................................................................................",
      "...............ppppppppppppppppppppppppppppppppppppppppppppppppp................",
      "...............pppppppppppppppFFFFFFFFFFFFFFFppppppppppppppppppp................",
      "...............ppppppppppppppppppppppppppppppppppppppppppppppppp................",
      "................................................................................",
      "................................................................................",
  };
  platform.Script("Text:disk1 Enter");
  platform.on_wait = [&](test_support::ScriptedPlatform& p) {
    // Only the first wait comes before any typing, when the field is still empty and the cursor is
    // at its start.
    if (p.waits != 1) return;
    EXPECT_EQ(p.beeps, 0) << "65 names fit: no warning";
    // One window and not two: the file-type window is closed, not covered, when the label-name
    // window opens.
    EXPECT_EQ(screen.windows.WindowDepth(), 1);
    // Columns 11-15 of the file-type window are given back.
    test_support::ExpectPicture(p.Chars(kTopRows), label_chars);
    test_support::ExpectPicture(p.Attrs(legend, kTopRows), label_attrs);
    EXPECT_EQ(p.cursor_row, 3);
    EXPECT_EQ(p.cursor_col, 31);
  };
  EXPECT_EQ(LabelJob(screen, keys, state), LabelOutcome::kPrinted);
  // The edited name is stored back in the shared program state, padded with 10 blanks to its full
  // 15 characters.
  EXPECT_EQ(disk_label, "DISK1          ");
  EXPECT_EQ(Printed(), ExpectedJob(names, "DISK1          ", 1457664));
}

TEST_F(LabelJobDialogTest, F1AtTheLabelNameAbortsWithNothingPrinted) {
  SetNames(3);
  screen.text.PutText(20, 1, "BACKDROP", 0x07);
  platform.Script("Text:ab F1");
  EXPECT_EQ(LabelJob(screen, keys, state), LabelOutcome::kAborted);
  // The exit code left by the field editor is how F1 shows in the program state; the typed ab must
  // not reach the printer.
  EXPECT_EQ(edit_exit_code, 1);
  EXPECT_TRUE(platform.printed.empty());
  EXPECT_EQ(platform.status_queries, 0) << "the printer is not even asked";
  EXPECT_EQ(screen.windows.WindowDepth(), 0);
  EXPECT_EQ(platform.Text(20, 1, 8), "BACKDROP") << "F1 only closes the windows";
}

// SetUp has cleared the label name, so Enter accepts an empty field. The heading still gets its
// full 15 characters.
TEST_F(LabelJobDialogTest, AnEmptyLabelNamePrintsFifteenBlanks) {
  const std::vector<std::string> names = SetNames(1);
  platform.Script("Enter");
  EXPECT_EQ(LabelJob(screen, keys, state), LabelOutcome::kPrinted);
  EXPECT_EQ(Printed(), ExpectedJob(names, std::string(15, ' '), 1457664));
}

}  // namespace
}  // namespace quentaro::labels
