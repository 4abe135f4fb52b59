// The printing step of the label job: the byte stream of every label, the
// wait for a ready printer before each one, and printer failures.
#include <gtest/gtest.h>

#include "dos/run_time_error.h"
#include "labels/label_job_fixture.h"
#include "labels/printer_channel.h"

namespace quentaro::labels {
namespace {

using dos::ErrorNumber;
using dos::ErrorPlace;
using platform::PrinterStatus;

// The counts lie on both sides of each boundary: 5 and 6 round a row, 65 and 66 round a label. 66
// names give (66 + 64) / 65 = 2 labels, while 224 and 250 both give 4.
TEST_F(LabelJobTest, EveryListLengthPrintsTheLayoutByteForByte) {
  struct Case {
    const char* name;
    int count;
  };
  // clang-format off
  const Case cases[] = {
      {"empty list, heading only",       0},
      {"one name and four tabs",         1},
      {"one full row",                   5},
      {"a second row",                   6},
      {"full label, no empty label",    65},
      {"66th name starts a label",      66},
      {"four labels 65/65/65/29",      224},
      {"the whole table",              250},
  };
  // clang-format on
  for (const Case& c : cases) {
    platform.printed.clear();
    // SetNames overwrites only entries 1 to count, so the table is emptied first and no name of an
    // earlier list can stay behind the new one.
    files.PrintList.Clear();
    const std::vector<std::string> names = SetNames(c.count);
    platform.SetDrive(1, test_support::ScriptedPlatform::Files({}), 1457664);
    // PrintLabels closes the label-name window itself. Each case therefore needs a new one, and
    // the depth is checked to be back at 0.
    OpenLabelNameWindow();
    // The counter runs on from job to job, so it is set to 0 to count the labels of this case
    // alone.
    label.LabelsPrinted = 0;
    PrintLabels(screen, keys, state);
    EXPECT_EQ(Printed(), ExpectedJob(names, disk_label, 1457664)) << "case: " << c.name;
    // An empty list needs its own branch: the rounding gives (0 + 64) / 65 = 0, yet one label with
    // only its heading is printed.
    EXPECT_EQ(label.LabelsPrinted, c.count == 0 ? 1 : (c.count + 64) / 65) << "case: " << c.name;
    EXPECT_EQ(screen.windows.WindowDepth(), 0) << "case: " << c.name;
  }
}

// 224 names make labels of 65, 65, 65 and 29, so there are a first label, later ones and a last
// one to look at.
TEST_F(LabelJobTest, HeadingsCarryTheFreeSpaceOnTheFirstLabelAndPageNumbersOnTheOthers) {
  SetNames(224);
  disk_label = std::string(15, ' ');
  platform.SetDrive(1, test_support::ScriptedPlatform::Files({}), 0);
  PrintLabels(screen, keys, state);
  const std::string out = Printed();
  // 5 bytes before the name, 15 blanks and 13 bytes after it. The comparison below takes 15 bytes
  // more: 10 for the FREE text and 5 for blank, 0, blank, CR and LF.
  const std::string blank_name = kExpectNameOn + std::string(15, '\x20') + kExpectNameOff;

  // Label 1: the blank name, then "    FREE :" and the free space 0 as 20 30 20.
  EXPECT_EQ(out.substr(0, kExpectSetUp.size() + blank_name.size() + 15),
            kExpectSetUp + blank_name + "    FREE :" + Bytes({0x20, 0x30, 0x20, 0x0D, 0x0A}));
  // Labels 2 and 4 begin with the set-up and "PAGE", number text, "0F ";
  // their free-space line is a bare CR LF.
  struct Case {
    const char* name;
    std::string heading;
  };
  const Case cases[] = {
      {"label 2", Bytes({0x50, 0x41, 0x47, 0x45, 0x20, 0x32, 0x20, 0x30, 0x46, 0x20})},
      {"label 4", Bytes({0x50, 0x41, 0x47, 0x45, 0x20, 0x34, 0x20, 0x30, 0x46, 0x20})},
  };
  for (const Case& c : cases) {
    // The CR LF directly after the name part leaves no room for a free-space text, and the rule
    // must follow at once.
    const std::string head = kExpectSetUp + c.heading + blank_name + "\r\n" + kExpectRule;
    // The three line ends in front are the gap that closes the label before, which ties the
    // heading to the start of a label.
    EXPECT_NE(out.find("\r\n\r\n\r\n" + head), std::string::npos) << "case: " << c.name;
  }
  // The first and the last match are the same place only if the text occurs once; the first check
  // above has already required it to be there.
  EXPECT_EQ(out.find("FREE"), out.rfind("FREE")) << "free space on later labels";
}

// In each case the two drives hold different figures, so reading the wrong one shows. 5000000000
// is above 4294967295, the largest unsigned 32-bit number, and would be cut short in one.
TEST_F(LabelJobTest, FreeSpaceIsTheChosenDrivesFullFigure) {
  struct Case {
    const char* name;
    const char* drive;
    // Empty stands for a drive without a diskette, whose free space is printed as 0 and raises no
    // error.
    std::optional<std::uint64_t> free_a;
    std::uint64_t free_b;
    std::string expect;
  };
  // clang-format off
  const Case cases[] = {
      {"a diskette",             "A:", 1457664,     0,  " 1457664 "},
      {"beyond 32 bits",         "A:", 5000000000,  0,  " 5000000000 "},
      {"drive B",                "B:", 1,           730112, " 730112 "},
      {"drive without diskette", "A:", std::nullopt, 9, " 0 "},
  };
  // clang-format on
  for (const Case& c : cases) {
    platform.printed.clear();
    drive_spec = c.drive;
    SetNames(3);
    if (c.free_a) {
      platform.SetDrive(1, test_support::ScriptedPlatform::Files({}), *c.free_a);
    } else {
      platform.SetDrive(1, std::nullopt);
    }
    platform.SetDrive(2, test_support::ScriptedPlatform::Files({}), c.free_b);
    PrintLabels(screen, keys, state);
    const std::string out = Printed();
    // The blanks round the figure and the line end after it make the match cover the whole number,
    // not just part of a longer one.
    EXPECT_NE(out.find("    FREE :" + c.expect + "\r\n"), std::string::npos) << "case: " << c.name;
  }
}

// The window that asks for the printer, as the job shows it while it waits.
constexpr test_support::Region kPromptWindow{.row = 10, .col = 25, .height = 5, .width = 30};
// clang-format off
const test_support::Picture kPrompt = {
    "╔════════════════════════════╗",
    "║    PLEASE CHECK PRINTER    ║",
    "║                            ║",
    "║  TYPE  ( C )  TO CONTINUE  ║",
    "╚════════════════════════════╝",
};
// clang-format on

TEST_F(LabelJobTest, NotReadyBeforeTheFirstLabelPromptsUntilCWithAReadyPrinter) {
  SetNames(3);
  platform.SetDrive(1, test_support::ScriptedPlatform::Files({}), 0);
  OpenLabelNameWindow();
  platform.printer_status = 0x10;  // selected, busy: not ready
  // Other keys, Esc and F1 included, do nothing; C with the printer still
  // off beeps and shows the prompt again; c with it ready prints.
  platform.Script("Text:x Esc F1 Enter Text:C Nothing Text:c");
  bool waited = false;  // so the prompt was checked at least once
  platform.on_wait = [&](test_support::ScriptedPlatform& p) {
    waited = true;
    test_support::ExpectPicture(p.Chars(kPromptWindow), kPrompt);
    EXPECT_TRUE(p.printed.empty()) << "nothing is sent before the printer is ready";
    // Only the final c is left at this point, so the capital C before it still met a printer that
    // was not ready.
    if (p.StepsLeft() == 1) p.printer_status = PrinterStatus::kReady;
  };
  PrintLabels(screen, keys, state);
  EXPECT_TRUE(waited);
  // The prompt opens once before the first key and once more after C. The keys x, Esc, F1 and
  // Enter leave it as it is, without a beep.
  EXPECT_EQ(platform.beeps, 2) << "one beep each time the prompt opens";
  EXPECT_EQ(platform.StepsLeft(), 0u);
  EXPECT_EQ(Printed(), ExpectedJob({TestName(1), TestName(2), TestName(3)}, disk_label, 0));
}

TEST_F(LabelJobTest, PrinterOffBeforeTheSecondLabelPromptsThenTheLabelStartsAfresh) {
  const std::vector<std::string> names = SetNames(66);
  platform.SetDrive(1, test_support::ScriptedPlatform::Files({}), 0);
  OpenLabelNameWindow();
  const std::string expected = ExpectedJob(names, disk_label, 0);
  // Adding 6 steps over the three CR LF pairs of the gap, so this is the index of the second
  // label's first byte and also the number of bytes sent before it.
  const std::size_t second = expected.find("\r\n\r\n\r\n" + kExpectSetUp) + 6;
  // The printer goes off line as the last byte of the first label is sent.
  platform.send_status_for = [&](std::size_t index) {
    // The last byte itself is still accepted, because ready is returned for it. Only the status
    // query before the next label sees the printer off.
    if (index + 1 == second) platform.printer_status = 0x00;
    return PrinterStatus::kReady;
  };
  platform.Script("Text:C Text:c");
  int prompts = 0;
  platform.on_wait = [&](test_support::ScriptedPlatform& p) {
    test_support::ExpectPicture(p.Chars(kPromptWindow), kPrompt);
    EXPECT_EQ(p.printed.size(), second) << "the second label waits for the printer";
    // At the first prompt the printer stays off, so C brings the prompt back. It becomes ready at
    // the second one, and c goes on.
    if (++prompts == 2) p.printer_status = PrinterStatus::kReady;
  };
  PrintLabels(screen, keys, state);
  EXPECT_EQ(platform.beeps, 2);
  EXPECT_EQ(Printed(), expected);
  EXPECT_EQ(Printed().substr(second, 2), Bytes({0x1B, 0x40}));
}

// Three bits raise errors: 0x20 for paper out, 0x08 for an I/O error and 0x01 for a time-out, and
// they win in that order. 0x90 and 0x50 have none of them set, while 0xB0 is 0x90 with 0x20 added.
TEST(SendFailure, EachStatusBitRaisesItsErrorAndPaperOutWins) {
  struct Case {
    const char* name;
    std::uint8_t status;
    std::optional<ErrorNumber> error;
  };
  // clang-format off
  const Case cases[] = {
      {"ready",                    0x90, std::nullopt},
      {"busy, acknowledge",        0x50, std::nullopt},
      {"out of paper",             0xB0, ErrorNumber::kOutOfPaper},
      {"I/O error",                0x98, ErrorNumber::kDeviceIoError},
      {"time-out",                 0x91, ErrorNumber::kDeviceTimeOut},
      {"paper out and I/O error",  0x28, ErrorNumber::kOutOfPaper},
      {"I/O error and time-out",   0x09, ErrorNumber::kDeviceIoError},
      {"paper out and time-out",   0x21, ErrorNumber::kOutOfPaper},
      {"all three",                0x29, ErrorNumber::kOutOfPaper},
  };
  // clang-format on
  for (const Case& c : cases) {
    test_support::ScriptedPlatform platform;
    platform.send_status = c.status;
    // Stays empty when nothing is thrown, so one comparison serves both the harmless statuses and
    // the failures.
    std::optional<ErrorNumber> raised;
    try {
      SendPrinterByte(platform, 0x1B, ErrorPlace::kPrinterByte);
    } catch (const dos::RunTimeError& e) {
      raised = e.number();
      // The place handed to SendPrinterByte must come back unchanged in the error, since callers
      // use it to tell which step failed.
      EXPECT_EQ(e.place(), ErrorPlace::kPrinterByte) << "case: " << c.name;
    }
    EXPECT_EQ(raised, c.error) << "case: " << c.name;
  }
}

TEST_F(LabelJobTest, AFailedByteEndsTheJobWhereItHappened) {
  const std::vector<std::string> names = SetNames(7);
  platform.SetDrive(1, test_support::ScriptedPlatform::Files({}), 0);
  const std::string expected = ExpectedJob(names, disk_label, 0);
  // The second name of the second row: the printer runs out of paper.
  const std::size_t failing = expected.find(TestName(7));
  platform.send_status_for = [&](std::size_t index) -> std::uint8_t {
    return index == failing ? 0xB0 : PrinterStatus::kReady;
  };
  try {
    PrintLabels(screen, keys, state);
    FAIL() << "no error raised";
  } catch (const dos::RunTimeError& e) {
    EXPECT_EQ(e.number(), ErrorNumber::kOutOfPaper);
    EXPECT_EQ(e.place(), ErrorPlace::kPrinterRow);
  }
  // One byte more than the failing index, because the scripted platform records the refused byte
  // too.
  EXPECT_EQ(Printed(), expected.substr(0, failing + 1)) << "the rest of the job is not sent";
  EXPECT_EQ(label.LabelsPrinted, 0) << "the label was cut short";
}

TEST_F(LabelJobTest, LabelsCountOnceTheirFormIsDoneAcrossJobs) {
  // Two labels, then a job of three whose third fails in its last row.
  platform.SetDrive(1, test_support::ScriptedPlatform::Files({}), 0);
  SetNames(66);
  PrintLabels(screen, keys, state);
  EXPECT_EQ(label.LabelsPrinted, 2);
  // 140 names fill two labels and put 10 on a third, with name 140 the last entry of that label's
  // last row.
  const std::vector<std::string> names = SetNames(140);
  const std::string expected = ExpectedJob(names, disk_label, 0);
  // The send index runs on over both jobs, because the printed bytes are not cleared between them.
  // The position within the second job must be moved by the length of the first.
  const std::size_t before = platform.printed.size();
  const std::size_t failing = before + expected.find(TestName(140));
  platform.send_status_for = [&](std::size_t index) -> std::uint8_t {
    return index == failing ? 0xB0 : PrinterStatus::kReady;
  };
  EXPECT_THROW(PrintLabels(screen, keys, state), dos::RunTimeError);
  // 2 labels from the first job and 2 completed in the second. The third is not counted, although
  // only its last name and what follows were missing.
  EXPECT_EQ(label.LabelsPrinted, 4);
}

}  // namespace
}  // namespace quentaro::labels
