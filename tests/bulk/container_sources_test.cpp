// quentaro-label on diskettes in containers and archives: the printer bytes
// of each form are the bytes of the raw image it was made from, an archive
// of several images is labelled image by image, a damaged one is reported
// and skipped, and --list-sources says what each source is.
#include <gtest/gtest.h>

#include "bulk/bulk_test_support.h"
#include "containers/container_fixtures.h"

namespace quentaro::bulk {
namespace {

// The whole printer file as one string, bytes unchanged, so that streams can be compared with
// EXPECT_EQ and searched with find.
std::string Printed(const std::string& path) {
  const auto bytes = test_support::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The image forms are made once for the suite in dir_, which the tests only read. Printer files
// and the inputs a test makes itself go to scratch, a new folder object for each test.
class ContainerSourcesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    test_support::MakeEveryForm(*dir_);
  }
  static void TearDownTestSuite() {
    // Held by pointer so that the folder object ends with the suite and not at program exit.
    delete dir_;
    dir_ = nullptr;
  }

  static std::string Path(const std::string& name) { return *dir_ / name; }

  // The label stream quentaro-label prints for the sources, and its run.
  std::string Labels(const std::vector<std::string>& args, ToolRun* run = nullptr) {
    const std::string printer = scratch / "labels.prn";
    // A test may call this many times with the same file name. Removing the file first keeps the
    // stream of an earlier call from passing for the output of a run that printed nothing.
    std::filesystem::remove(printer);
    std::vector<std::string> all = {"-p", printer};
    all.insert(all.end(), args.begin(), args.end());
    const ToolRun done = RunTool(all);
    if (run != nullptr) *run = done;
    // EXPECT and not ASSERT, as ASSERT can only be used in a function that returns void.
    EXPECT_EQ(done.status, kToolAllLabelled) << done.error;
    return Printed(printer);
  }

  static TempDir* dir_;
  TempDir scratch;
};

TempDir* ContainerSourcesTest::dir_ = nullptr;

TEST_F(ContainerSourcesTest, EveryFormPrintsTheLabelsOfItsRawImage) {
  const std::string raw = Labels({Path("raw.img")});
  // Guards the comparisons below: an empty raw stream would equal that of any form that printed
  // nothing.
  ASSERT_NE(raw.find("TESTDISK"), std::string::npos);
  for (const char* file : {"raw.imd", "raw.td0", "advanced.td0", "raw.cqm", "raw.dsk", "raw.edsk",
                           "disk.zip", "photo.jpg", "disk.img.gz", "raw.td0.xz", "raw.cqm.bz2",
                           "disk.7z", "disk.tar", "game.tgz"}) {
    EXPECT_EQ(Labels({Path(file)}), raw) << "case: " << file;
  }
}

TEST_F(ContainerSourcesTest, EachImageOfAnArchiveIsLabelledInItsOrderUnderItsOwnName) {
  // The label name from the file name: the member's own, as for the images
  // copied out under the same names.
  const std::string one_by_one =
      Labels({"--name-from=file", Path("pack/DISK.IMG"), Path("pack/OTHER.IMG")});
  ToolRun run;
  ToolEnvironment progress;
  // Turned on for this run alone; its error text is searched below for the [1/2] and [2/2]
  // counters and the member names.
  progress.progress = true;
  const std::string printer = scratch / "archive.prn";
  run = RunTool({"-p", printer, "--name-from=file", Path("two.zip")}, progress);
  EXPECT_EQ(run.status, kToolAllLabelled) << run.error;
  // This also fixes the order of the members: the labels are named after the files, so OTHER
  // before DISK would give another stream.
  EXPECT_EQ(Printed(printer), one_by_one);
  EXPECT_NE(run.error.find("[1/2] "), std::string::npos) << run.error;
  EXPECT_NE(run.error.find("two.zip (DISK.IMG)"), std::string::npos) << run.error;
  EXPECT_NE(run.error.find("[2/2] "), std::string::npos) << run.error;
  EXPECT_NE(run.error.find("two.zip (OTHER.IMG)"), std::string::npos) << run.error;
  EXPECT_NE(run.error.find("2 of 2 diskette(s) labelled, 2 label(s)"), std::string::npos)
      << run.error;
}

TEST_F(ContainerSourcesTest, ADamagedContainerIsReportedAndSkipped) {
  auto imd = test_support::ReadBytes(Path("raw.imd"));
  // Cutting off the second half leaves the start of the file in place, so it is still taken for an
  // ImageDisk image and reported as a damaged one, not as an unknown file.
  imd.resize(imd.size() / 2);
  test_support::WriteBytes(scratch / "half.imd", imd);
  // zip -P encrypts the member's contents but leaves its name readable, which lets the message
  // below name DISK.IMG.
  test_support::InDir(scratch, "cp " + test_support::Quote(Path("raw.img")) +
                                   " DISK.IMG && zip -q -P secret locked.zip DISK.IMG");
  const std::string printer = scratch / "labels.prn";
  const ToolRun run =
      RunTool({"-p", printer, scratch / "half.imd", Path("raw.cqm"), scratch / "locked.zip"});
  // One skipped source is enough for this status, even though raw.cqm between the two bad ones was
  // labelled.
  EXPECT_EQ(run.status, kToolSkipped);
  EXPECT_EQ(Printed(printer), Labels({Path("raw.img")}));
  EXPECT_NE(run.error.find("half.imd: skipped: damaged ImageDisk image: "), std::string::npos)
      << run.error;
  EXPECT_NE(run.error.find("locked.zip: skipped: DISK.IMG in the zip archive is encrypted: a "
                           "password is needed"),
            std::string::npos)
      << run.error;
  EXPECT_NE(run.error.find("1 of 3 diskette(s) labelled, 1 label(s); 2 skipped"), std::string::npos)
      << run.error;
}

TEST_F(ContainerSourcesTest, ListSourcesSaysWhatEachSourceIs) {
  test_support::WriteText(scratch / "note.txt", "no diskette\n");
  const ToolRun run = RunTool({"--list-sources", Path("raw.img"), Path("advanced.td0"),
                               Path("two.zip"), Path("raw.td0.xz"), scratch / "note.txt"});
  const std::string geometry = "80 cylinders, 2 heads, 18 sectors of 512 bytes";
  // The whole output is compared, so the lines must come in the order of the arguments, with one
  // line for each member of two.zip. note.txt has no line here; it appears only in the error text.
  EXPECT_EQ(run.output,
            Path("raw.img") + ": raw image, " + geometry + ", volume TESTDISK, 5 files\n" +
                Path("advanced.td0") + ": TeleDisk (advanced compression), " + geometry +
                ", volume TESTDISK, 5 files\n" + Path("two.zip") +
                " (DISK.IMG): raw image in a zip archive, " + geometry +
                ", volume TESTDISK, 5 files\n" + Path("two.zip") +
                " (OTHER.IMG): raw image in a zip archive, " + geometry +
                ", volume OTHERDISK, 1 file\n" + Path("raw.td0.xz") + ": TeleDisk in an xz file, " +
                geometry + ", volume TESTDISK, 5 files\n");
  // Listing returns the same status as labelling when a source could not be read.
  EXPECT_EQ(run.status, kToolSkipped);
  EXPECT_EQ(run.error, "quentaro-label: " + scratch / "note.txt" +
                           ": cannot be read: no readable FAT12 or FAT16 diskette in it, and no "
                           "container or archive that holds one\n");
}

}  // namespace
}  // namespace quentaro::bulk
