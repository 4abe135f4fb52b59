// quentaro-label on real diskette images: the printer bytes of every label
// job against the stream the label job's own tests expect, the print list
// rules of --files, where label names come from, and what happens to a
// source that cannot be read, a printer that is not ready and a bad command
// line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "bulk/bulk_test_support.h"
#include "labels/label_job_fixture.h"
#include "support/device_node.h"
#include "support/run_with_deadline.h"

namespace quentaro::bulk {
namespace {

using labels::ExpectedJob;
using labels::TestName;

// The string is built from an iterator pair, so its length comes from the byte count. NUL and
// other control bytes in the printer stream stay in it, and both == and find see the whole job.
std::string Printed(const std::string& path) {
  const auto bytes = test_support::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The free space a label should show is read through Mdir rather than written down as a constant,
// so it follows whatever MakeDisk put on the image. EXPECT is used because ASSERT needs a function
// that returns void: if no free line is seen, the failure is recorded and the value is returned
// all the same.
std::uint64_t FreeBytes(const std::string& image) {
  const test_support::MdirView view = test_support::Mdir(image);
  EXPECT_TRUE(view.free_seen) << image;
  return view.free_bytes;
}

// Three diskettes and a file that is none: GAMES with a volume label and a
// few files in no order, ARCHIVE without a label and 70 files (two labels),
// DISKETTE123 with a label of all 11 characters.
class LabelToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The names go in unsorted while kGamesNames below is sorted, so a job equal to the expected
    // one also shows that the tool sorted them.
    MakeDisk(dir, games, "GAMES", {"ZORK.COM", "ADVENT.EXE", "README", "A.BAT", "ZORK.DAT"});
    std::vector<std::string> many;
    for (int i = 1; i <= 70; ++i) many.push_back(TestName(i));
    MakeDisk(dir, archive, "", many);
    MakeDisk(dir, full_label, "DISKETTE123", {"X.TXT"});
    test_support::WriteText(bad, "this is not a diskette image at all");
  }

  // Members are initialised in the order they are declared, and the paths below are built from
  // this one, so it has to stay first.
  TempDir dir;
  const std::string games = dir / "games.img";
  const std::string archive = dir / "archive.ima";
  const std::string full_label = dir / "full.img";
  const std::string bad = dir / "bad.img";
  // SetUp does not make this file; a run of the tool does. A test that runs the tool several times
  // removes it in between.
  const std::string printer = dir / "labels.prn";
};

// Names as the label prints them, in the order it prints them.
const std::vector<std::string> kGamesNames = {"A       .BAT", "ADVENT  .EXE", "README  .   ",
                                              "ZORK    .COM", "ZORK    .DAT"};

// The jobs must follow one another in the order of the command line, with not a byte for the bad
// image between GAMES and ARCHIVE. The labels add up to 1 + 2 + 1 = 4, as 70 files need two.
TEST_F(LabelToolTest, EachImageGetsTheLabelJobOfAllItsFilesAndTheBadOneIsReported) {
  const ToolRun run = RunTool({"-p", printer, games, bad, archive, full_label});

  std::vector<std::string> archive_names;
  for (int i = 1; i <= 70; ++i) archive_names.push_back(TestName(i));
  // The name field is 15 characters wide, filled with blanks: DISKETTE123 has 11 and gets 4.
  // ARCHIVE comes from the file name archive.ima, since that image has no volume label.
  const std::string expected =
      ExpectedJob(kGamesNames, "GAMES          ", FreeBytes(games)) +
      ExpectedJob(archive_names, "ARCHIVE        ", FreeBytes(archive)) +
      ExpectedJob({"X       .TXT"}, "DISKETTE123    ", FreeBytes(full_label));
  EXPECT_EQ(Printed(printer), expected);
  EXPECT_EQ(run.status, kToolSkipped);
  EXPECT_EQ(Count(run.error, "bad.img: skipped"), 1) << run.error;
  // The colon matters: the closing summary says "1 skipped" without one, so this counts only the
  // messages about single sources.
  EXPECT_EQ(Count(run.error, "skipped:"), 1) << run.error;
  EXPECT_NE(run.error.find("3 of 4 diskette(s) labelled, 4 label(s); 1 skipped"), std::string::npos)
      << run.error;
}

TEST_F(LabelToolTest, AllLabelledIsStatusZeroAndQuiet) {
  const ToolRun run = RunTool({"--printer=" + printer, games});
  EXPECT_EQ(run.status, kToolAllLabelled);
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(Printed(printer), ExpectedJob(kGamesNames, "GAMES          ", FreeBytes(games)));
}

TEST_F(LabelToolTest, FilesAndNamesFollowTheRulesOfTheScreens) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> names;
    // The whole name field as printed, always 15 characters with its trailing blanks, because
    // ExpectedJob is compared byte for byte.
    const char* label15;
    const char* warning;  // "" for none
  };
  // Patterns from a comma list and from repeated --files options add up. In the overlapping case
  // ZORK.COM fits both ZORK.* and *.COM but is listed once, and a*.* finds A.BAT and ADVENT.EXE
  // despite its small letter. Names are put in capitals before printing: "my very long disk name"
  // keeps its first 15 characters, "MY VERY LONG DI", and the two bytes of the a-umlaut are
  // dropped, which leaves the 6 letters MRCHEN and 9 blanks.
  const Case cases[] = {
      {"one pattern", {"--files", "*.COM"}, {"ZORK    .COM"}, "GAMES          ", ""},
      {"overlapping patterns listed once, sorted",
       {"--files=ZORK.*,*.COM", "--files", "a*.*"},
       {"A       .BAT", "ADVENT  .EXE", "ZORK    .COM", "ZORK    .DAT"},
       "GAMES          ",
       ""},
      {"no point: only files without an extension",
       {"--files", "*"},
       {"README  .   "},
       "GAMES          ",
       ""},
      {"a pattern in small letters", {"--files", "*.exe"}, {"ADVENT  .EXE"}, "GAMES          ", ""},
      {"no file matches",
       {"--files", "*.ZIP", "--files=X*"},
       {},
       "GAMES          ",
       "games.img: warning: no file matches *.ZIP,X*: the label holds only its name"},
      {"name given", {"--name", "my games"}, kGamesNames, "MY GAMES       ", ""},
      {"leading blanks go", {"--name", "   x"}, kGamesNames, "X              ", ""},
      {"long name cut",
       {"--name", "my very long disk name"},
       kGamesNames,
       "MY VERY LONG DI",
       "cut to 15 characters: 'MY VERY LONG DI'"},
      {"non-ASCII left out",
       {"--name", "M\xC3\xA4rchen"},
       kGamesNames,
       "MRCHEN         ",
       "other than printable ASCII"},
      {"file name instead of the label",
       {"--name-from", "file"},
       kGamesNames,
       "GAMES          ",
       ""},
  };
  for (const Case& c : cases) {
    // All cases print to the same path. Removing the file first keeps the job of the case before
    // from being taken for this one's.
    std::filesystem::remove(printer);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-p", printer, games});
    const ToolRun run = RunTool(args);
    // The cases with a warning expect this status too: a cut name or a pattern without a match
    // still gives a label, so it does not count as a skipped diskette.
    EXPECT_EQ(run.status, kToolAllLabelled) << "case: " << c.name;
    EXPECT_EQ(Printed(printer), ExpectedJob(c.names, c.label15, FreeBytes(games)))
        << "case: " << c.name;
    // A case without a warning demands complete silence, while a case with one looks for its text
    // exactly once and leaves the words around it free.
    if (*c.warning == '\0') {
      EXPECT_EQ(run.error, "") << "case: " << c.name;
    } else {
      EXPECT_EQ(Count(run.error, c.warning), 1) << run.error << "case: " << c.name;
    }
  }
}

TEST_F(LabelToolTest, NameFromVolumeOrFile) {
  // The copy keeps the volume label GAMES under a quite different file name, so the printed name
  // tells which source was used. The second point in the name shows that just the last extension
  // goes: "Old Stuff.v2.img" becomes "OLD STUFF.V2".
  const std::string renamed = dir / "Old Stuff.v2.img";
  std::filesystem::copy_file(games, renamed);
  struct Case {
    const char* name;
    std::string option;
    std::string source;
    const char* label15;
    const char* warning;
  };
  // When the volume label is asked for by option and there is none, the tool does not fall back on
  // the file name: the field prints as 15 blanks and a warning says why. Without the option, the
  // same image gets ARCHIVE.
  const Case cases[] = {
      {"volume label first", "", renamed, "GAMES          ", ""},
      {"no label: the file name", "", archive, "ARCHIVE        ", ""},
      {"file name without its extension", "--name-from=file", renamed, "OLD STUFF.V2   ", ""},
      {"volume asked, none there", "--name-from=volume", archive, "               ",
       "no volume label"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(printer);
    std::vector<std::string> args = {"-p" + printer, "--files", "*.COM", c.source};
    // An empty option adds no argument at all, so those rows run with the tool's default choice of
    // name.
    if (!c.option.empty()) args.insert(args.begin(), c.option);
    const ToolRun run = RunTool(args);
    const std::string job = Printed(printer);
    // The name is looked for between the codes that switch its print style on and off, so a longer
    // or shorter field would not match. The rest of the job is not compared here.
    EXPECT_NE(job.find(labels::kExpectNameOn + c.label15 + labels::kExpectNameOff),
              std::string::npos)
        << "case: " << c.name;
    if (*c.warning != '\0') {
      EXPECT_EQ(Count(run.error, c.warning), 1) << run.error << "case: " << c.name;
    }
  }
}

TEST_F(LabelToolTest, AFolderIsASourceToo) {
  const std::string folder = dir / "floppy";
  std::filesystem::create_directory(folder);
  test_support::WriteText(folder + "/notes.txt", "x");
  test_support::WriteText(folder + "/SETUP.EXE", "x");
  // The slash at the end leaves nothing after it, yet the label must still be named after the
  // folder, FLOPPY.
  const ToolRun run = RunTool({"-p", printer, folder + "/"});
  EXPECT_EQ(run.status, kToolAllLabelled) << run.error;
  const std::string job = Printed(printer);
  EXPECT_NE(job.find(labels::kExpectNameOn + "FLOPPY         "), std::string::npos);
  // Names from a folder are put in capitals and in the padded 8.3 form, then sorted. A line has
  // five columns parted by four tabs, so two files leave three columns empty.
  EXPECT_NE(job.find("NOTES   .TXT\tSETUP   .EXE\t\t\t\r\n"), std::string::npos);
}

TEST_F(LabelToolTest, UnreadableSourcesAreSkippedAndTheRestLabelled) {
  const std::string closed = dir / "closed.img";
  std::filesystem::copy_file(games, closed);
  std::filesystem::permissions(closed, std::filesystem::perms::none);
  // Root can read a file whose permissions are all off. Asking the system whether this process can
  // read it decides which messages and how many jobs the test expects below.
  const bool root_reads_anyway = ::access(closed.c_str(), R_OK) == 0;
  const std::string cut = dir / "cut.img";
  auto bytes = test_support::ReadBytes(games);
  bytes.resize(4096);  // the boot sector and a little of the FAT
  test_support::WriteBytes(cut, bytes);

  const ToolRun run = RunTool({"-p", printer, dir / "missing.img", cut, closed, games, dir.path()});
  EXPECT_EQ(run.status, kToolSkipped);
  EXPECT_EQ(Count(run.error, "missing.img: skipped: No such file or directory"), 1) << run.error;
  EXPECT_EQ(Count(run.error, "cut.img: skipped: no readable FAT12 or FAT16 diskette"), 1)
      << run.error;
  if (!root_reads_anyway) {
    EXPECT_EQ(Count(run.error, "closed.img: skipped: Permission denied"), 1) << run.error;
  }
  // games.img (and closed.img when it can be read) and the folder itself:
  // one job each, and only a job's first label shows the free space.
  EXPECT_EQ(Count(Printed(printer), "    FREE :"), root_reads_anyway ? 3 : 2);
}

// A folder that may be listed but not entered is a read failure, reported
// and skipped, not an empty diskette labelled. Tried as an unprivileged user,
// since root may enter any folder.
TEST_F(LabelToolTest, AFolderThatCannotBeEnteredIsSkippedNotLabelledEmpty) {
  // The other user has to pass through this folder to reach the images and the output folder.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  const std::string closed = dir / "closed";
  ASSERT_TRUE(std::filesystem::create_directory(closed));
  test_support::WriteText(closed + "/GAME.EXE", "MZ");
  // Read without execute on a folder lets its names be listed, but nothing in it can be opened or
  // examined. That is the half-readable state this test needs.
  std::filesystem::permissions(closed, std::filesystem::perms(0444));
  const std::string out = dir / "out";
  ASSERT_TRUE(std::filesystem::create_directory(out));
  // The unprivileged user creates labels.prn itself, so it needs a folder it may write to.
  std::filesystem::permissions(out, std::filesystem::perms::all);
  const std::string labels = out + "/labels.prn";

  // The lambda hands back a single string, so the status goes on its first line and the messages
  // follow. The check below compares two characters, the digit and the line end, which works as
  // long as the status has one digit.
  const auto seen = test_support::RunAsUnprivilegedUser(
      [&] {
        const ToolRun run = RunTool({"-p", labels, closed, games});
        return std::to_string(run.status) + "\n" + run.error;
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->substr(0, 2), std::to_string(kToolSkipped) + "\n") << *seen;
  EXPECT_EQ(Count(*seen, "closed: skipped: the folder cannot be read"), 1) << *seen;
  // games.img alone is labelled.
  EXPECT_EQ(Count(Printed(labels), "    FREE :"), 1);
}

TEST_F(LabelToolTest, TooManyFilesForOneJobSkipsThatSource) {
  const std::string crowded = dir / "crowded.img";
  std::vector<std::string> names;
  for (int i = 1; i <= 250; ++i) names.push_back(TestName(i));
  // A FAT16 root holds 512 entries; a diskette's holds no more than 240.
  MakeDisk(dir, crowded, "", names, "-F 16", 16384);
  const ToolRun run = RunTool({"-p", printer, crowded, games});
  EXPECT_EQ(run.status, kToolSkipped);
  EXPECT_EQ(Count(run.error, "crowded.img: skipped: more files than one label job can hold"), 1)
      << run.error;
  // The crowded image comes first on the command line, yet the file holds the GAMES job and
  // nothing else: the file count is refused before anything of that source is printed.
  EXPECT_EQ(Printed(printer), ExpectedJob(kGamesNames, "GAMES          ", FreeBytes(games)));
}

TEST_F(LabelToolTest, APrinterThatIsNotReadyEndsTheRunWithoutAPrompt) {
  const std::string nowhere = dir / "no-such-folder/labels.prn";
  // The folder is missing, so the printer cannot be opened for the first diskette. The run stops
  // there: both diskettes count as not labelled, and the second is never named in a message.
  const ToolRun run = RunTool({"-p", nowhere, games, archive});
  EXPECT_EQ(run.status, kToolSkipped);
  EXPECT_EQ(Count(run.error, "games.img: printer not ready"), 1) << run.error;
  EXPECT_EQ(Count(run.error, "2 diskette(s) not labelled"), 1) << run.error;
  EXPECT_EQ(Count(run.error, "archive.ima"), 0) << run.error;
  // And why, in the system's words.
  EXPECT_EQ(Count(run.error, "printer '" + nowhere + "' was not ready: " + nowhere +
                                 ": No such file or directory"),
            1)
      << run.error;
}

// Every target that cannot be made in a folder closed to the user says the
// system's reason, the raw file as the documents. Tried as an unprivileged
// user, since root may write any folder.
TEST_F(LabelToolTest, ATargetInAReadOnlyFolderSaysPermissionDenied) {
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  const std::string closed = dir / "read-only";
  ASSERT_TRUE(std::filesystem::create_directory(closed));
  // Read and execute without write: the user can enter the folder but cannot create a file in it.
  std::filesystem::permissions(closed, std::filesystem::perms(0555));
  // The image must be readable by the other user, or the source would fail before the target is
  // tried.
  std::filesystem::permissions(games, std::filesystem::perms(0644));
  struct Case {
    const char* name;
    std::string printer;
  };
  const Case cases[] = {
      {"raw file", closed + "/labels.prn"},
      {"pdf", "pdf:" + closed + "/labels.pdf"},
      {"png", "png:" + closed + "/labels.png"},
  };
  for (const Case& c : cases) {
    const auto seen = test_support::RunAsUnprivilegedUser(
        [&] {
          const ToolRun run = RunTool({"-p", c.printer, games});
          return std::to_string(run.status) + "\n" + run.error;
        },
        std::chrono::seconds(60));
    // ASSERT leaves the test here when there is no result, so the lines below never read an empty
    // optional.
    ASSERT_TRUE(seen.has_value()) << "case: " << c.name;
    EXPECT_EQ(seen->substr(0, 2), std::to_string(kToolSkipped) + "\n")
        << *seen << "case: " << c.name;
    EXPECT_NE(seen->find("Permission denied"), std::string::npos) << *seen << "case: " << c.name;
  }
}

TEST_F(LabelToolTest, APrinterThatFailsMidJobEndsTheRun) {
  // The device can be opened and fails when bytes are written, so the error comes from inside the
  // job, at label 1, and not as a printer that is not ready.
  const auto device = test_support::MakeCharDevice(dir.path(), "full", test_support::kFullDevice);
  if (!device) GTEST_SKIP() << "cannot make a device node here";
  const ToolRun run = RunTool({"-p", *device, games, archive});
  EXPECT_EQ(run.status, kToolSkipped);
  EXPECT_EQ(Count(run.error, "games.img: printer failed at label 1: run-time error 27"), 1)
      << run.error;
}

TEST_F(LabelToolTest, AnInterruptedRunLeavesNoDocument) {
  const std::string pdf = dir / "out/labels.pdf";
  // The output gets a folder of its own, empty before the run, so the check at the end also
  // catches a temporary file under whatever name.
  std::filesystem::create_directory(dir / "out");
  int asked = 0;
  ToolEnvironment environment;
  // The first question is answered no and the second yes (1 > 1 is false, 2 > 1 is true). The tool
  // thus labels one diskette and stops before the other, which gives "1 of 2". Asking more often
  // for each diskette would change that count.
  environment.interrupted = [&] { return ++asked > 1; };
  const ToolRun run = RunTool({"-p", "pdf:" + pdf, games, archive}, environment);
  EXPECT_EQ(run.status, kToolSkipped);
  EXPECT_EQ(Count(run.error, "interrupted: 1 of 2 diskettes were labelled"), 1) << run.error;
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out")) << "no document, no temporary file";
}

TEST_F(LabelToolTest, AFifoNobodyReadsIsSaidSo) {
  const std::string fifo = dir / "labels.pdf";
  // Opening a FIFO for writing normally waits until somebody reads it. With no reader here, the
  // tool has to report that instead of hanging.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const ToolRun run = RunTool({"-p", "pdf:" + fifo, games});
  EXPECT_EQ(run.status, kToolSkipped);
  EXPECT_EQ(Count(run.error, "cannot write " + fifo + ": nobody reads the FIFO"), 1) << run.error;
}

TEST_F(LabelToolTest, NothingLabelledWritesNoDocument) {
  const std::string pdf = dir / "out/labels.pdf";
  std::filesystem::create_directory(dir / "out");
  const ToolRun run = RunTool({"-p", "pdf:" + pdf, bad});
  EXPECT_EQ(run.status, kToolSkipped);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

TEST_F(LabelToolTest, TheProgressLineIsClearedBeforeEveryMessage) {
  ToolEnvironment environment;
  environment.progress = true;
  const ToolRun run = RunTool({"-p", printer, bad, games}, environment);
  const std::string first = "[1/2] " + bad;
  // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const std::string cleared = "\r" + std::string(first.size(), ' ') + "\r";
#pragma GCC diagnostic pop
  // Position 0 means the error text begins with the progress line. It is then wiped by a carriage
  // return, as many blanks as it had characters, and another return, so the message starts in the
  // first column with no remains behind it.
  EXPECT_EQ(run.error.find(first + cleared + "quentaro-label: " + bad + ": skipped"), 0u)
      << run.error;
  EXPECT_NE(run.error.find("[2/2] " + games), std::string::npos);
  EXPECT_NE(run.error.find("1 of 2 diskette(s) labelled"), std::string::npos);
}

TEST_F(LabelToolTest, ControlCharactersInANameAreNotSentToTheTerminal) {
  // Escape, "]0;", a text and BEL is the sequence that sets a terminal's window title. Each of the
  // two control bytes must come out as a question mark, with the printable characters between them
  // kept.
  const std::string odd = dir / "odd\x1B]0;title\x07.img";
  test_support::WriteText(odd, "not a diskette");
  const ToolRun run = RunTool({"-p", printer, odd});
  EXPECT_EQ(run.error.find('\x1B'), std::string::npos) << run.error;
  EXPECT_NE(run.error.find("odd?]0;title?.img: skipped"), std::string::npos) << run.error;
}

// No fixture and no images are used: a.img is not created here, so the expected reason has to come
// from the command line itself, before a source is opened.
TEST(LabelToolCommandLine, MistakesAreStatusTwoWithAReason) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {"no source", {"-p", "out.prn"}, "no SOURCE given"},
      {"unknown option", {"--colour", "a.img"}, "unknown option '--colour'"},
      {"value missing", {"a.img", "--name"}, "--name needs a value"},
      {"pins", {"--pins", "12", "a.img"}, "--pins takes 9 or 24"},
      {"name from", {"--name-from=label", "a.img"}, "--name-from takes volume or file"},
      {"both names", {"--name", "X", "--name-from", "file", "a.img"}, "not both"},
      {"pattern with a drive", {"--files", "A:*.BAT", "a.img"}, "names a drive or folder"},
      {"empty pattern", {"--files", "*.BAT,", "a.img"}, "an empty pattern"},
      {"outlines without a sheet", {"--outlines", "a.img"}, "--outlines draws the labels"},
      {"flag with a value", {"--outlines=yes", "a.img"}, "--outlines takes no value"},
      {"two words to list", {"--list-sheets", "avery", "5159"}, "unexpected argument '5159'"},
      {"sheet on a file target",
       {"--sheet", "Avery 5159", "-p", "x.prn", "a.img"},
       "use it with -p pdf:FILE"},
      {"unknown sheet",
       {"--sheet", "Nobody 0000", "-p", "pdf:x.pdf", "a.img"},
       "no label sheet template named 'Nobody 0000'"},
      {"unknown printer form", {"-p", "lpt:1", "a.img"}, "unknown printer form"},
      {"pdf without a file", {"-p", "pdf:", "a.img"}, "needs a file name"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, kToolUsage) << "case: " << c.name;
    EXPECT_EQ(Count(run.error, c.says), 1) << run.error << "case: " << c.name;
    // The reason belongs on the error stream; standard output stays empty, so a caller reading it
    // gets nothing by mistake.
    EXPECT_EQ(run.output, "") << "case: " << c.name;
  }
}

TEST(LabelToolCommandLine, HelpNamesEveryOptionAndTheExitStatus) {
  // Help wins over the source given with it: ignored.img does not exist, and the status is still
  // zero.
  const ToolRun run = RunTool({"--help", "ignored.img"});
  EXPECT_EQ(run.status, kToolAllLabelled);
  for (const char* option : {"--printer", "--name", "--name-from", "--files", "--sheet",
                             "--outlines", "--pins", "--list-sheets", "Exit status"}) {
    EXPECT_NE(run.output.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace quentaro::bulk
