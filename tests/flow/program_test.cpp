/*
 * Runs the whole program against a ScriptedPlatform, which supplies the adapter, printer status
 * and keys and records the screen, the bytes printed and the way the run ended. A test sets the
 * platform up first, builds a Program on it and calls StartUp or Run. Screens that are gone by the
 * time Run returns are checked from the on_wait callback, which uses the platform's count of waits
 * to pick the right moment. Run gives 0 after a normal end and 1 after the error window.
 */
#include "flow/program.h"

#include <gtest/gtest.h>

#include "flow/start_up.h"
#include "support/scripted_platform.h"

namespace quentaro::flow {
namespace {

using test_support::Adapter;
using test_support::ScriptedPlatform;

// The adapter alone does not settle the display type; the active video mode counts too. An EGA is
// reported as kEga only when mode and monitor agree: a colour EGA in mode 3 or a monochrome one in
// mode 7. The two crossed pairs, colour in mode 7 and monochrome in mode 3, both come out as
// kMonochrome.
TEST(StartUp, DisplayDetection) {
  struct Case {
    const char* name;
    Adapter adapter;
    std::uint8_t mode;
    std::int16_t display_type;
  } cases[] = {
      {"monochrome adapter", Adapter::kMonochrome, 7, display::kMonochrome},
      {"CGA in a colour mode", Adapter::kCga, 3, display::kCga},
      {"colour EGA", Adapter::kEgaColour, 3, display::kEga},
      {"colour EGA while mode 7 is active", Adapter::kEgaColour, 7, display::kMonochrome},
      {"monochrome EGA in mode 7", Adapter::kEgaMonochrome, 7, display::kEga},
      {"monochrome EGA, colour mode active", Adapter::kEgaMonochrome, 3, display::kMonochrome},
      {"MCGA", Adapter::kMcga, 3, display::kMcga},
      {"VGA", Adapter::kVga, 3, display::kVga},
  };
  for (const Case& c : cases) {
    // A fresh platform for each row keeps one adapter and mode from leaking into the next.
    ScriptedPlatform p;
    p.adapter = c.adapter;
    p.video_mode = c.mode;
    EXPECT_EQ(DetectDisplay(p), c.display_type) << "case: " << c.name;
  }
}

TEST(StartUp, MouseAndSchemeAndBaseColour) {
  ScriptedPlatform p;
  p.mouse_installed = true;
  p.adapter = Adapter::kMonochrome;
  p.video_mode = 7;
  // Text memory alternates character and attribute bytes, so byte 1 is the attribute of the top
  // left cell. It has to be set before StartUp, which is expected to carry it over to window slot
  // 0.
  p.DisplayMemory()[1] = 0x07;
  Program program(p);
  program.StartUp();
  // The flag is -1 for yes and 0 for no, so code that tests it should not compare it with 1.
  EXPECT_EQ(program.state().MousePresent, -1);
  EXPECT_EQ(program.state().MouseStep, 1);
  // 0x70 is black on light grey, the reverse video of a monochrome screen; the colour scheme below
  // has 0x4E, yellow on red, in the same field.
  EXPECT_EQ(program.state().Colours.PanelAttr, 0x70);
  EXPECT_EQ(program.screen().windows.Slot(0).interior_attr, 0x07);

  // The second platform keeps its defaults, which stand for a colour display without a mouse.
  ScriptedPlatform q;
  Program colour(q);
  colour.StartUp();
  EXPECT_EQ(colour.state().MousePresent, 0);
  EXPECT_EQ(colour.state().MouseStep, 0);
  EXPECT_EQ(colour.state().Colours.PanelAttr, 0x4E);
  EXPECT_EQ(colour.state().Colours.FieldBack, 15);
}

// The title screen as it stands while the drive menu waits for a key.
TEST(TitleScreen, LayoutInColour) {
  // Esc is the only key, so the run ends straight from the drive menu once the picture has been
  // compared.
  ScriptedPlatform p;
  p.Script("Esc");
  // Set inside the callback and tested after Run. Without it the test would pass unnoticed if the
  // program never reached a wait and nothing was compared.
  bool checked = false;
  p.on_wait = [&](ScriptedPlatform& s) {
    // The first wait is the one in the drive menu; later waits would show another screen.
    if (s.waits != 1) return;
    checked = true;
    const test_support::Picture chars = {
        "                                                                                ",
        "                                                                                ",
        "      ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░       ",
        "      ░░░░▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒░░░░       ",
        "      ░░░░▒▒▒▒▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▒▒▒▒░░░░       ",
        "      ░░░░▒▒▒▒▓▓▓▓███████████████████████████████████████████▓▓▓▓▒▒▒▒░░░░       ",
        "      ░░░░▒▒▒▒▓▓▓▓████  ╔═════════════════════════════╗  ████▓▓▓▓▒▒▒▒░░░░       ",
        "      ░░░░▒▒▒▒▓▓▓▓████  ║     QUENTARO  VER. 1.2      ║  ████▓▓▓▓▒▒▒▒░░░░       ",
        "      ░░░░▒▒▒▒▓▓▓▓████  ║    FOR 4 X 1 7/16 LABELS    ║  ████▓▓▓▓▒▒▒▒░░░░       ",
        "      ░░░░▒▒▒▒▓▓▓▓████  ║  DISKETTE LABELS MADE EASY  ║  ████▓▓▓▓▒▒▒▒░░░░       ",
        "      ░░░░▒▒▒▒▓▓▓▓████  ║     FOR ESC/P PRINTERS      ║  ████▓▓▓▓▒▒▒▒░░░░       ",
        "      ░░░░▒▒▒▒▓▓▓▓████  ╚═════════════════════════════╝  ████▓▓▓▓▒▒▒▒░░░░       ",
        "      ░░░░▒▒▒▒▓▓▓▓████                                   ████▓▓▓▓▒▒▒▒░░░░       ",
        "      ░░░░▒▒▒▒▓▓▓▓████           ╔═══════════╗           ████▓▓▓▓▒▒▒▒░░░░       ",
        "      ░░░░▒▒▒▒▓▓▓▓████           ║           ║           ████▓▓▓▓▒▒▒▒░░░░       ",
        "      ░░░░▒▒▒▒▓▓▓▓████           ║  DRIVE A  ║           ████▓▓▓▓▒▒▒▒░░░░       ",
        "      ░░░░▒▒▒▒▓▓▓▓████           ║  DRIVE B  ║           ████▓▓▓▓▒▒▒▒░░░░       ",
        "      ░░░░▒▒▒▒▓▓▓▓████           ║           ║           ████▓▓▓▓▒▒▒▒░░░░       ",
        "      ░░░░▒▒▒▒▓▓▓▓████           ╚═══════════╝           ████▓▓▓▓▒▒▒▒░░░░       ",
        "      ░░░░▒▒▒▒▓▓▓▓████                                   ████▓▓▓▓▒▒▒▒░░░░       ",
        "      ░░░░▒▒▒▒▓▓▓▓███████████████████████████████████████████▓▓▓▓▒▒▒▒░░░░       ",
        "      ░░░░▒▒▒▒▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▒▒▒▒░░░░       ",
        "      ░░░░▒▒▒▒▒▒▒▒▒▒▒▒▒  USE ARROW KEYS OR FIRST LETTER  ▒▒▒▒▒▒▒▒▒▒▒▒░░░░       ",
        "      ░░░░░░░░░░░░░░░░░░░░░░░  USE ESC TO QUIT  ░░░░░░░░░░░░░░░░░░░░░░░░░       ",
        "                                                                                ",
    };
    test_support::ExpectPicture(s.Chars(), chars);
    // Stands one letter for each attribute so that colours can be drawn as a picture. The high
    // digit is the background and the low digit the foreground: 0x1E is yellow on blue, 0x1F
    // bright white on blue.
    const test_support::AttrLegend legend = {
        {'.', 0x09},  // the backdrop: BackdropFore on black
        {'f', 0x0B},  // frames
        {'t', 0x4E},  // the title window
        {'m', 0x1E},  // the drive menu
        {'H', 0x0F},  // its highlight
        {'W', 0x1F},  // first letters and the prompt lines
    };
    // Same 25 rows of 80 columns as the characters. The highlight is nine cells wide, a blank on
    // either side of the seven letters of DRIVE A, and it hides that item's first-letter colour.
    // So the menu shows a single W, on the D of DRIVE B in column 37.
    const test_support::Picture attrs = {
        "................................................................................",
        "................................................................................",
        "................................................................................",
        "................................................................................",
        "................................................................................",
        "................................................................................",
        "........................fffffffffffffffffffffffffffffff.........................",
        "........................ftttttttttttttttttttttttttttttf.........................",
        "........................ftttttttttttttttttttttttttttttf.........................",
        "........................ftttttttttttttttttttttttttttttf.........................",
        "........................ftttttttttttttttttttttttttttttf.........................",
        "........................fffffffffffffffffffffffffffffff.........................",
        "................................................................................",
        ".................................fffffffffffff..................................",
        ".................................fmmmmmmmmmmmf..................................",
        ".................................fmHHHHHHHHHmf..................................",
        ".................................fmmWmmmmmmmmf..................................",
        ".................................fmmmmmmmmmmmf..................................",
        ".................................fffffffffffff..................................",
        "................................................................................",
        "................................................................................",
        "................................................................................",
        ".......................WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.......................",
        ".............................WWWWWWWWWWWWWWWWWWW................................",
        "................................................................................",
    };
    test_support::ExpectPicture(s.Attrs(legend), attrs);
  };
  Program program(p);
  EXPECT_EQ(program.Run(), 0);
  EXPECT_TRUE(checked);
}

// The reset goes out for status 0x90 but not for 0xD0, which is 0x90 with bit 0x40 added. A test
// of bits 0x80 and 0x10 alone would let 0xD0 through, so the extra bit has to count. An unready
// printer is no error here: the run still returns 0 and ends normally.
TEST(Exit, EscClearsTheScreenShowsTheCursorAndResetsAReadyPrinter) {
  struct Case {
    const char* name;
    std::uint8_t status;
    std::vector<std::uint8_t> printed;
  } cases[] = {
      {"ready printer gets ESC @", 0x90, {27, 64}},
      {"printer off line gets nothing", 0x10, {}},
      {"busy and acknowledge is not ready", 0xD0, {}},
  };
  for (const Case& c : cases) {
    ScriptedPlatform p;
    p.printer_status = c.status;
    // Hidden beforehand, so that a visible cursor at the end proves the exit path turned it on.
    p.cursor_visible = false;
    p.Script("Esc");
    Program program(p);
    EXPECT_EQ(program.Run(), 0) << "case: " << c.name;
    EXPECT_EQ(p.printed, c.printed) << "case: " << c.name;
    // Rows count from 1. Row 16 held the highlighted DRIVE A, so blanks in plain 0x07 show that
    // the menu was really wiped.
    EXPECT_EQ(p.Text(16), std::string(80, ' ')) << "case: " << c.name;
    EXPECT_EQ(p.Attr(16, 40), 0x07) << "case: " << c.name;
    EXPECT_EQ(p.cursor_row, 1);
    EXPECT_EQ(p.cursor_col, 1);
    EXPECT_TRUE(p.cursor_visible);
    EXPECT_EQ(program.screen().windows.WindowDepth(), 0);
    EXPECT_EQ(p.ended, platform::Ending::kNormal);
  }
}

// StepsLeft tells which key ended the run. In the first part nothing is left, so Left and Right
// were read and passed over until Esc. In the second part Enter is still waiting, so Left itself
// ended the program.
TEST(Exit, LeftOrRightInTheDriveMenuEndsTheProgramOnlyAfterAnOptionList) {
  ScriptedPlatform p;
  p.Script("Left Right Esc");
  Program program(p);
  EXPECT_EQ(program.Run(), 0);
  EXPECT_EQ(p.StepsLeft(), 0u);  // Left and Right did nothing; Esc ended it

  ScriptedPlatform q;
  q.Script("Left Enter");
  Program linked(q);
  // Sets the flag directly instead of walking through an option list. Run must not clear it before
  // the drive menu reads it, or Left would be ignored.
  linked.state().MenuBarActive = -1;
  EXPECT_EQ(linked.Run(), 0);
  EXPECT_EQ(q.StepsLeft(), 1u);  // Left ended it
}

// The cleared screen and the error window, in PanelAttr of the colour scheme.
const test_support::AttrLegend kErrorLegend = {{'.', 0x07}, {'p', 0x4E}};

// The ready check passes and the failure comes while sending, which raises error 27 at place 1401.
// The centring can be followed in the picture: the PLEASE line has 38 characters and starts in
// column 40 - 19 = 21; the ERROR line has 29, half of which is rounded down to 14, and starts in
// column 26.
TEST(ErrorScreen, ShowsTheErrorAndWaitsForC) {
  ScriptedPlatform p;
  // The title screen is up; the printer reset on Esc fails with paper out.
  p.send_status = 0x30;
  // The error window over the cleared screen; each line centred on column
  // 40, half its length to the left.
  const test_support::Picture chars = {
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                  ╔════════════════════════════════════════╗                    ",
      "                  ║      ERROR # 27  AT ADDRESS # 1401     ║                    ",
      "                  ║                                        ║                    ",
      "                  ║ PLEASE WRITE DOWN THIS CODE AND NOTIFY ║                    ",
      "                  ║                                        ║                    ",
      "                  ║         TYPE ( C ) TO CONTINUE         ║                    ",
      "                  ║                                        ║                    ",
      "                  ╚════════════════════════════════════════╝                    ",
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
  // The window takes one attribute for frame and text alike, over rows 7 to 14 and columns 19 to
  // 60. The title screen's colours must be gone around it.
  const test_support::Picture attrs = {
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "..................pppppppppppppppppppppppppppppppppppppppppp....................",
      "..................pppppppppppppppppppppppppppppppppppppppppp....................",
      "..................pppppppppppppppppppppppppppppppppppppppppp....................",
      "..................pppppppppppppppppppppppppppppppppppppppppp....................",
      "..................pppppppppppppppppppppppppppppppppppppppppp....................",
      "..................pppppppppppppppppppppppppppppppppppppppppp....................",
      "..................pppppppppppppppppppppppppppppppppppppppppp....................",
      "..................pppppppppppppppppppppppppppppppppppppppppp....................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
  };
  bool shown = false;
  p.on_wait = [&](ScriptedPlatform& s) {
    // The first wait belongs to the drive menu, the second is the error window's first. The
    // picture has to be taken here because the window is closed again before Run returns.
    if (s.waits != 2) return;
    shown = true;
    test_support::ExpectPicture(s.Chars(), chars);
    test_support::ExpectPicture(s.Attrs(kErrorLegend), attrs);
  };
  // The first Esc leaves the drive menu and sets off the failing reset. The second one falls in
  // the error window and must not close it; the lower-case c at the end does, though the prompt
  // shows a capital.
  p.Script("Esc Enter Esc Up Text:x Text:c");
  Program program(p);
  EXPECT_EQ(program.Run(), 1);
  EXPECT_TRUE(shown);
  EXPECT_EQ(p.beeps, 2);
  EXPECT_EQ(p.StepsLeft(), 0u);  // Enter, Esc, Up and x were dropped
  // The error stays readable through the program after Run has returned.
  EXPECT_EQ(program.error()->number(), dos::ErrorNumber::kOutOfPaper);
  // Row 10 carried the PLEASE line, so blanks here show that the window was wiped along with its
  // frame.
  EXPECT_EQ(p.Text(10), std::string(80, ' '));
  EXPECT_EQ(p.Attr(10, 40), 0x07);
  EXPECT_EQ(program.screen().windows.WindowDepth(), 0);
  EXPECT_EQ(p.ended, platform::Ending::kAfterError);
  EXPECT_EQ(p.printed.size(), 1u);  // nothing after the failing byte
}

// The enumerators print as their numbers, 9 for the error and 1102 for the place, with two blanks
// after the error number.
TEST(ErrorScreen, LineText) {
  EXPECT_EQ(ErrorWindowLine(dos::RunTimeError(dos::ErrorNumber::kSubscriptOutOfRange,
                                              dos::ErrorPlace::kPrintListStore)),
            "ERROR # 9  AT ADDRESS # 1102");
}

// The line on stderr after the error window names the cause where it is
// known: a drive of too many files, or the printer's own reason for an
// error of the printer (and for no other).
TEST(ErrorScreen, ReportLineNamesTheCause) {
  using dos::ErrorNumber;
  using dos::ErrorPlace;
  // The place matters as well as the number: error 9 at 1101 gets the hint about 250 files, while
  // the same error at 1102 gets none. A printer problem is added after a colon for printer errors.
  // If it is empty the line ends at the place, without a colon, and the last row shows that an
  // out-of-memory error leaves a leftover printer problem out.
  struct Case {
    const char* name;
    ErrorNumber number;
    ErrorPlace place;
    const char* printer_problem;
    const char* line;
  };
  // clang-format off
  const Case cases[] = {
      {"a drive of 250 files", ErrorNumber::kSubscriptOutOfRange, ErrorPlace::kDirNamesStore, "",
       "run-time error 9 (subscript out of range) at 1101: the drive holds 250 or more files; "
       "at most 249 can be listed"},
      {"a print list too long", ErrorNumber::kSubscriptOutOfRange, ErrorPlace::kPrintListStore, "",
       "run-time error 9 (subscript out of range) at 1102"},
      {"a stream that stalled", ErrorNumber::kDeviceTimeOut, ErrorPlace::kPrinterFormFeed,
       "labels.fifo: write: no byte taken for 30 s",
       "run-time error 24 (device time-out) at 5308: labels.fifo: write: no byte taken for 30 s"},
      {"the reset on the way out", ErrorNumber::kDeviceIoError, ErrorPlace::kPrinterReset,
       "labels.prn: Input/output error",
       "run-time error 57 (device I/O error) at 1401: labels.prn: Input/output error"},
      {"a printer error without a reason", ErrorNumber::kOutOfPaper, ErrorPlace::kPrinterRow, "",
       "run-time error 27 (out of paper) at 5306"},
      {"no printer error", ErrorNumber::kOutOfMemory, ErrorPlace::kRunTimeLibrary,
       "labels.prn: Permission denied", "run-time error 7 (out of memory) at 1999"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorReportLine(dos::RunTimeError(c.number, c.place), c.printer_problem), c.line)
        << "case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::flow

namespace quentaro::flow {
namespace {

// Throwing from the callback makes memory run out in the middle of Run, while the drive menu
// waits. Run has to catch std::bad_alloc and turn it into a run-time error of its own. The
// exception carries no place, so the general 1999 of kRunTimeLibrary is shown.
TEST(ErrorScreen, RunningOutOfMemoryEndsInTheErrorWindowWithNumber7) {
  test_support::ScriptedPlatform p;
  // Filled during the wait and checked after Run, when the window is no longer on the screen.
  std::string line;
  p.on_wait = [&](test_support::ScriptedPlatform& s) {
    if (s.waits == 1) throw std::bad_alloc();
    // Row 8 is the window's first text row, and columns 20 to 59 are its inside, between the frame
    // in columns 19 and 60.
    if (s.waits == 2) line = s.Text(8, 20, 59);
  };
  // One key is enough: the first wait throws before taking it, which leaves the c for the error
  // window.
  p.Script("Text:c");
  Program program(p);
  EXPECT_EQ(program.Run(), 1);
  EXPECT_NE(line.find("ERROR # 7  AT ADDRESS # 1999"), std::string::npos) << line;
  EXPECT_EQ(program.error()->number(), dos::ErrorNumber::kOutOfMemory);
}

}  // namespace
}  // namespace quentaro::flow
