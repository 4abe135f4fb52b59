/*
 * Plays scripted keys through the whole program and compares what is left behind: the screen as
 * characters and attributes, the program's state, the depth of the window stack and the bytes sent
 * to the printer. A run normally stops when the script is used up, because the next wait for a key
 * throws ScriptExhausted; the state and screen then stand as they were at that wait. A script
 * therefore has to end exactly where the screen of interest is waiting. The first Enter takes
 * DRIVE A in the drive menu, and later Text: steps pick bar options by their first letter or fill
 * in fields.
 */
#include <gtest/gtest.h>

#include <array>

#include "flow/program.h"
#include "support/scripted_platform.h"

namespace quentaro::flow {
namespace {

using test_support::ScriptedPlatform;

// Out of alphabetical order on purpose of the checks below, which expect sorted listings. It holds
// two BAT files, one each of COM, EXE and ZIP, and a TXT file that none of the four type options
// covers, so <-ALL collects five files while *.* collects six.
const std::vector<std::string> kDisk = {"GO.BAT",   "COMMAND.COM", "AUTOEXEC.BAT",
                                        "EDIT.EXE", "GAMES.ZIP",   "README.TXT"};

// Runs the program on drive A: holding `files` until the script runs out
// at the next wait for a key; the test then looks at what it left.
struct FlowRun {
  // The drive and the script have to be in place before Run, which reads both. Run comes back by
  // itself only if the program ends; running out of keys leaves through the exception, which is
  // swallowed so that the test can inspect the members.
  explicit FlowRun(const std::string& script, const std::vector<std::string>& files = kDisk) {
    platform.SetDrive(1, ScriptedPlatform::Files(files), 1457664);
    platform.Script(script);
    try {
      program.Run();
      ended = true;
    } catch (const test_support::ScriptExhausted&) {
    }
  }
  // The program's list counts from 1, so entry 0 is skipped and PrintCount is itself the last
  // valid index. The names keep the list's order, which makes the comparisons in the tests
  // sensitive to sorting as well as to content.
  std::vector<std::string> PrintList() {
    std::vector<std::string> names;
    for (int i = 1; i <= program.state().PrintCount; ++i)
      names.push_back(program.state().PrintList[i]);
    return names;
  }
  ScriptedPlatform platform;
  // Declared after the platform because it is built on it: members are constructed in the order of
  // declaration and destroyed in reverse, so the platform outlives the program.
  Program program{platform};
  // Stays false when the script ran out, and so tells a program that ended from one that was still
  // waiting for a key.
  bool ended = false;
};

// One Enter chooses the drive, and the script runs out while the bar waits. The listing pads the
// name to eight places before the dot, so GO.BAT appears as "GO      .BAT"; the print list holds
// the same padded form.
TEST(MainFlow, AfterReadingTheDriveTheBarOffersNineOptionsOverTheDrivesFiles) {
  FlowRun r("Enter");
  // The file-type bar, BAT highlighted, over the drive's files.
  const test_support::Picture chars = {
      "                                                                                ",
      "           ╔════════════════════════════════════════════════════════╗           ",
      "           ║ BAT  COM  EXE  ZIP  <-ALL  *.*  ?  SELECT  REDO        ║           ",
      "           ╚══════════════════════ ESC = QUIT ══════════════════════╝           ",
      "                                                                                ",
      "                               FILES ON DRIVE A                                 ",
      "    AUTOEXEC.BAT  COMMAND .COM  EDIT    .EXE  GAMES   .ZIP  GO      .BAT        ",
      "    README  .TXT                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
  };
  const test_support::AttrLegend legend = {
      {'b', 0x1F},  // BarAttr: the bar's window and the working screen
      {'H', 0x4E},  // PanelAttr: the highlight and the caption
      {'L', 0x1C},  // first letters
  };
  // One letter a cell, looked up in the legend. BAT is highlighted over its full three letters, so
  // its first letter has no L of its own; in the other options the L marks the key that picks
  // them, which for <-ALL is the < sign.
  const test_support::Picture attrs = {
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbHHHbbLbbbbLbbbbLbbbbLbbbbbbLbbbbLbbLbbbbbbbLbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbHHHHHHHHHHHHHHHHHHbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
  };
  test_support::ExpectPicture(r.platform.Chars(), chars);
  test_support::ExpectPicture(r.platform.Attrs(legend), attrs);
  EXPECT_EQ(r.program.state().PrintCount, 0);  // shown, but the list starts empty
  EXPECT_EQ(r.program.state().DriveFileCount, 6);
  EXPECT_EQ(r.program.state().TypeMenuCount, 9);
}

// Follows the print list through the ways of adding files: by type, by pattern and by hand. Files
// already on the list must not be added again, and the result is sorted by name whatever the order
// of the steps. In the SELECT case two Downs from AUTOEXEC.BAT reach EDIT.EXE, and the later EXE
// step finds that file collected already.
TEST(MainFlow, FileSetSteps) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::string> print_list;
    // One entry for a type option, in the order of the bar. 0 means not used, 2 collected; after
    // BAT and then <-ALL the BAT entry is 3 and the other three are 2. Choosing BAT a second time
    // leaves its 2 alone, and SELECT and patterns do not touch the entries.
    std::array<std::int16_t, 4> type_state;
    // 0 while files came by type alone, 1 after a completed pattern, 2 after files were picked by
    // hand. Leaving SELECT with Esc or a pattern field with F1 keeps it at 0.
    std::int16_t merge_mode;
    // 9 at first and 10 once a step has been completed, when PRINT joins the bar. A pattern that
    // matched nothing still counts as a step: its list is empty and the bar has 10 options. REDO
    // brings the count back to 9.
    std::int16_t menu_count;  // of the bar shown at the end
  } cases[] = {
      {"BAT", "Enter Text:b", {"AUTOEXEC.BAT", "GO      .BAT"}, {2, 0, 0, 0}, 0, 10},
      {"BAT twice collects once",
       "Enter Text:b Text:b",
       {"AUTOEXEC.BAT", "GO      .BAT"},
       {2, 0, 0, 0},
       0,
       10},
      {"BAT then <-ALL",
       "Enter Text:b Text:<",
       {"AUTOEXEC.BAT", "COMMAND .COM", "EDIT    .EXE", "GAMES   .ZIP", "GO      .BAT"},
       {3, 2, 2, 2},
       0,
       10},
      {"SELECT two, then EXE adds no duplicate",
       "Enter Text:s Down Down Enter Down Down Enter Esc Text:e",
       {"EDIT    .EXE", "README  .TXT"},
       {0, 0, 2, 0},
       2,
       10},
      {"SELECT nothing", "Enter Text:s Esc", {}, {0, 0, 0, 0}, 0, 9},
      {"pattern * and BAT after BAT adds nothing",
       "Enter Text:b Text:? Enter Text:BAT Enter",
       {"AUTOEXEC.BAT", "GO      .BAT"},
       {2, 0, 0, 0},
       1,
       10},
      {"pattern of blanks matches nothing",
       "Enter Text:? CtrlEnd Enter Enter",
       {},
       {0, 0, 0, 0},
       1,
       10},
      {"pattern README and TXT",
       "Enter Text:? Text:README Enter Text:TXT Enter",
       {"README  .TXT"},
       {0, 0, 0, 0},
       1,
       10},
      {"F1 in the name field", "Enter Text:? F1", {}, {0, 0, 0, 0}, 0, 9},
      {"F1 in the extension field", "Enter Text:? Text:GO Enter F1", {}, {0, 0, 0, 0}, 0, 9},
      {"REDO forgets everything", "Enter Text:b Text:r", {}, {0, 0, 0, 0}, 0, 9},
  };
  // A fresh platform and program for each case, so no list or type state carries over.
  for (const Case& c : cases) {
    FlowRun r(c.script);
    EXPECT_EQ(r.PrintList(), c.print_list) << "case: " << c.name;
    EXPECT_EQ(r.program.state().TypeState, c.type_state) << "case: " << c.name;
    EXPECT_EQ(r.program.state().MergeMode, c.merge_mode) << "case: " << c.name;
    EXPECT_EQ(r.program.state().TypeMenuCount, c.menu_count) << "case: " << c.name;
    // Just the bar's window is left. The windows of SELECT and of the pattern fields must be
    // closed again on both ways out, taken or abandoned; one left open would raise the depth.
    EXPECT_EQ(r.program.screen().windows.WindowDepth(), 1) << "case: " << c.name;
  }
}

TEST(MainFlow, ListAfterAChoiceIsClearedAndCaptioned) {
  FlowRun r("Enter Text:z");
  // The drive listing is gone.
  const test_support::Region rows_6_to_9{.row = 6, .height = 4};
  // The drive's listing filled rows 7 and 8, with README.TXT on row 8. The shorter print list
  // needs one row, so row 8 is blank only if the old listing was cleared and not just written
  // over.
  const test_support::Picture chars = {
      "                                FILES TO PRINT                                  ",
      "    GAMES   .ZIP                                                                ",
      "                                                                                ",
      "                                                                                ",
  };
  // The caption's attribute also covers the blank before and after its text.
  const test_support::Picture attrs = {
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbHHHHHHHHHHHHHHHHbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
  };
  test_support::ExpectPicture(r.platform.Chars(rows_6_to_9), chars);
  test_support::ExpectPicture(r.platform.Attrs({{'b', 0x1F}, {'H', 0x4E}}, rows_6_to_9), attrs);
}

// Two ways back to the title that must look alike: Esc pressed in the bar, and a drive that turns
// out to hold no files.
TEST(MainFlow, EscInTheBarAndADriveWithoutFilesGoBackToTheTitle) {
  // The title window and the drive menu, the highlight back on DRIVE A.
  const test_support::Region title_and_menu{.row = 7, .col = 25, .height = 13, .width = 31};
  const test_support::AttrLegend legend = {
      {'.', 0x09},  // the backdrop
      {'f', 0x0B},  // frames
      {'t', 0x4E},  // the title window
      {'m', 0x1E},  // the drive menu
      {'H', 0x0F},  // its highlight
      {'W', 0x1F},  // first letters
  };
  // clang-format off
  const test_support::Picture chars = {
      "╔═════════════════════════════╗",
      "║     QUENTARO  VER. 1.2      ║",
      "║    FOR 4 X 1 7/16 LABELS    ║",
      "║  DISKETTE LABELS MADE EASY  ║",
      "║     FOR ESC/P PRINTERS      ║",
      "╚═════════════════════════════╝",
      "                               ",
      "         ╔═══════════╗         ",
      "         ║           ║         ",
      "         ║  DRIVE A  ║         ",
      "         ║  DRIVE B  ║         ",
      "         ║           ║         ",
      "         ╚═══════════╝         ",
  };
  const test_support::Picture attrs = {
      "fffffffffffffffffffffffffffffff",
      "ftttttttttttttttttttttttttttttf",
      "ftttttttttttttttttttttttttttttf",
      "ftttttttttttttttttttttttttttttf",
      "ftttttttttttttttttttttttttttttf",
      "fffffffffffffffffffffffffffffff",
      "...............................",
      ".........fffffffffffff.........",
      ".........fmmmmmmmmmmmf.........",
      ".........fmHHHHHHHHHmf.........",
      ".........fmmWmmmmmmmmf.........",
      ".........fmmmmmmmmmmmf.........",
      ".........fffffffffffff.........",
  };
  // clang-format on
  FlowRun esc("Enter Esc");
  test_support::ExpectPicture(esc.platform.Chars(title_and_menu), chars);
  test_support::ExpectPicture(esc.platform.Attrs(legend, title_and_menu), attrs);
  // With -1 here, Left in the drive menu would end the program; after Esc the menu has to treat
  // the arrow as it did at first.
  EXPECT_EQ(esc.program.state().MenuBarActive, 0);

  // The empty list replaces the default files.
  FlowRun empty("Enter", {});
  test_support::ExpectPicture(empty.platform.Chars(title_and_menu), chars);
  test_support::ExpectPicture(empty.platform.Attrs(legend, title_and_menu), attrs);
  // The title window and the drive menu, with nothing left over from the attempt to read the
  // drive.
  EXPECT_EQ(empty.program.screen().windows.WindowDepth(), 2);
}

// A drive that stops being readable after its scan (the diskette taken out,
// the folder or image gone) is not labelled as an empty one: the label job
// goes back to the title screen, as a drive without a diskette does, and
// nothing is printed.
TEST(MainFlow, ADriveThatCannotBeReadAnyMoreIsNotLabelled) {
  struct Case {
    const char* name;
    const char* script;
  };
  const Case cases[] = {
      {"every file", "Enter Text:* Text:X Enter"},
      {"BAT, then PRINT", "Enter Text:b Text:p Text:X Enter"},
  };
  // Built by hand and not through FlowRun, whose constructor runs the program at once and leaves
  // no moment to set on_wait.
  for (const Case& c : cases) {
    ScriptedPlatform platform;
    platform.SetDrive(1, ScriptedPlatform::Files(kDisk), 1457664);
    platform.Script(c.script);
    // Gone once the drive's files are on the screen.
    platform.on_wait = [](ScriptedPlatform& p) {
      // The first wait is the drive menu and the second the bar, so the drive vanishes after its
      // files were read. The keys that follow still work on the names in memory, and the loss
      // comes to light in the label job.
      if (p.waits == 2) p.SetDrive(1, std::nullopt);
    };
    Program program{platform};
    try {
      program.Run();
    } catch (const test_support::ScriptExhausted&) {
    }
    // Not even the set-up bytes of a label may have gone out, so the drive has to be found
    // unreadable before printing starts.
    EXPECT_TRUE(platform.printed.empty()) << "case: " << c.name;
    // Row 16, columns 37 to 43, is where the drive menu shows its first entry; together with the
    // depth of 2 it proves the return to the title screen.
    EXPECT_EQ(platform.Text(16, 37, 43), "DRIVE A") << "case: " << c.name;
    EXPECT_EQ(program.screen().windows.WindowDepth(), 2) << "case: " << c.name;
  }
}

// The BAT step puts AUTOEXEC.BAT and GO.BAT on the print list, so four of the six files remain on
// offer. Names stand here without padding, as COMMAND.COM, unlike in the listings under the bar.
TEST(MainFlow, SelectionScreenOffersOnlyFilesNotYetOnTheList) {
  FlowRun r("Enter Text:b Text:s");
  // The list window, the bar on its first entry, and the help window's first line.
  const test_support::Region list{.row = 3, .col = 33, .height = 15, .width = 16};
  // clang-format off
  const test_support::Picture chars = {
      "╔══════════════╗",
      "║ COMMAND.COM  ║",
      "║ EDIT.EXE     ║",
      "║ GAMES.ZIP    ║",
      "║ README.TXT   ║",
      "║              ║",
      "║              ║",
      "║              ║",
      "║              ║",
      "║              ║",
      "║              ║",
      "║              ║",
      "║              ║",
      "║              ║",
      "╚══════════════╝",
  };
  // The selection bar spans the full inside width of the window, blanks included.
  const test_support::Picture attrs = {
      "ffffffffffffffff",
      "fBBBBBBBBBBBBBBf",
      "fmmmmmmmmmmmmmmf",
      "fmmmmmmmmmmmmmmf",
      "fmmmmmmmmmmmmmmf",
      "fmmmmmmmmmmmmmmf",
      "fmmmmmmmmmmmmmmf",
      "fmmmmmmmmmmmmmmf",
      "fmmmmmmmmmmmmmmf",
      "fmmmmmmmmmmmmmmf",
      "fmmmmmmmmmmmmmmf",
      "fmmmmmmmmmmmmmmf",
      "fmmmmmmmmmmmmmmf",
      "fmmmmmmmmmmmmmmf",
      "ffffffffffffffff",
  };
  // clang-format on
  test_support::ExpectPicture(r.platform.Chars(list), chars);
  test_support::ExpectPicture(r.platform.Attrs({{'f', 0x1F}, {'m', 0x1E}, {'B', 0x4E}}, list),
                              attrs);
  EXPECT_EQ(r.platform.Text(21, 25, 55), "USE THE  UP  &  DOWN  ARROWS OR");
  // Three more than the bar alone has in the tests above.
  EXPECT_EQ(r.program.screen().windows.WindowDepth(), 4);
}

}  // namespace
}  // namespace quentaro::flow

namespace quentaro::flow {
namespace {

// The label job starts by PRINT, but also by itself as soon as every file of the drive is on the
// list. With A.BAT and B.COM the steps b and c complete the list, so no p is needed in that
// script. A pattern left at its defaults takes all six files and has the same effect.
TEST(MainFlow, WhereTheLabelJobLeadsAndWhatStartsIt) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::string> files;
    // A piece of row 3, which tells the screens apart: the label window, the bar, or the title's
    // backdrop. For the last it is the byte 0xB0, the light shade of code page 437, since the
    // platform returns the bytes of the screen as they are.
    const char* screen_row_3;  // what the top of the screen shows at the end
    // After a printed job the count stays at 2 on the title screen; F1 at the label name reads the
    // drive anew and empties the list.
    std::int16_t print_count;
  } cases[] = {
      {"the second type completes a BAT and COM disk",
       "Enter Text:b Text:c",
       {"A.BAT", "B.COM"},
       "DISK LABEL :",
       2},
      {"*.* after earlier steps takes every file once", "Enter Text:b Text:*", kDisk,
       "DISK LABEL :", 6},
      {"a complete pattern starts the label job", "Enter Text:? Enter Enter", kDisk,
       "DISK LABEL :", 6},
      {"F1 at the label name reads the drive again", "Enter Text:b Text:p F1", kDisk, "BAT  COM",
       0},
      {"a printed job goes back to the title", "Enter Text:b Text:p Text:x Enter", kDisk,
       "\xB0\xB0\xB0\xB0", 2},
  };
  for (const Case& c : cases) {
    FlowRun r(c.script, c.files);
    EXPECT_NE(r.platform.Text(3).find(c.screen_row_3), std::string::npos)
        << "case: " << c.name << ": " << r.platform.Text(3);
    EXPECT_EQ(r.program.state().PrintCount, c.print_count) << "case: " << c.name;
  }
}

// Enter at the label name prints with no name typed. Right then ends the program from the drive
// menu, because an option bar was used before, and the final Enter stays in the script as proof
// that it was never asked for.
TEST(MainFlow, AfterAPrintJobLeftOrRightInTheDriveMenuEndsTheProgram) {
  FlowRun r("Enter Text:b Text:p Enter Right Enter");
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.platform.StepsLeft(), 1u);
  // 1 records the direction of Right.
  EXPECT_EQ(r.program.state().MenuStep, 1);
  // The label, then the printer reset of the normal exit.
  ASSERT_GE(r.platform.printed.size(), 4u);
  // The stream ends in FF, ESC, @, so the label's closing form feed is third from the end. The
  // size check above also keeps the unsigned subtraction from wrapping on a short stream.
  EXPECT_EQ(r.platform.printed[r.platform.printed.size() - 3], 0x0C);
  EXPECT_EQ(r.platform.printed.back(), '@');
}

}  // namespace
}  // namespace quentaro::flow
