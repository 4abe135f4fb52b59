// The label job on real printer targets: a device without room, a file in a
// folder that is not there, and a CUPS queue on a scheduler of the test's
// own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "cups/throwaway_cupsd.h"
#include "dos/run_time_error.h"
#include "host/printers/printer_target.h"
#include "labels/label_job_fixture.h"
#include "support/device_node.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace quentaro::labels {
namespace {

// The scripted machine with its printer port wired to a real target.
class TargetPlatform : public test_support::ScriptedPlatform {
 public:
  // Must be called before the job runs, since target_ is null until then. Calling it again
  // replaces the target of the case before.
  void Attach(const std::string& spec) { target_ = host::OpenPrinterTarget(spec); }
  platform::PrinterStatus PrinterSend(std::uint8_t byte) override { return target_->Send(byte); }
  // Runs of bytes need their own override. If only the single-byte call were wired, whatever the
  // job sends in runs would not reach the target.
  platform::PrinterRun PrinterSendBytes(std::span<const std::uint8_t> bytes) override {
    return target_->SendBytes(bytes);
  }
  platform::PrinterStatus PrinterGetStatus() override { return target_->Status(); }
  // PrintLabels does not end the printer target, so a test that needs the output finished calls
  // this itself.
  void Shutdown(platform::Ending ending) override { target_->Finish(ending); }

 private:
  std::unique_ptr<host::PrinterTarget> target_;
};

// The names, the label state and the variables come from the base fixture, but the job must be
// given target_screen and target_keys. The inherited screen and keys are tied to the scripted
// platform, not to the target.
class LabelJobOnTargetTest : public LabelJobTest {
 protected:
  // Declared before the screen and the key reader because both are constructed from it, and
  // members are initialised in the order of their declaration.
  TargetPlatform target;
  screen::Screen target_screen{target};
  input::KeyReader target_keys{target, mouse_present, mouse_step};
};

TEST_F(LabelJobOnTargetTest, AFullDeviceEndsInOutOfPaper) {
  SetNames(3);
  const test_support::TempDir folder("full");
  const auto device =
      test_support::MakeCharDevice(folder.path(), "full", test_support::kFullDevice);
  // Making a device node can be refused by the system, for example without the needed rights, and
  // the test is then skipped, not failed.
  if (!device) GTEST_SKIP() << "cannot make a device node here";
  target.Attach(*device);
  try {
    PrintLabels(target_screen, target_keys, state);
    FAIL() << "no error raised";
  } catch (const dos::RunTimeError& e) {
    EXPECT_EQ(e.number(), dos::ErrorNumber::kOutOfPaper);
    // The error belongs to the very first step, so the full device is noticed when the set-up is
    // sent and not only at the end of the job.
    EXPECT_EQ(e.place(), dos::ErrorPlace::kPrinterSetUp);
  }
}

TEST_F(LabelJobOnTargetTest, AFileThatFillsUpEndsTheJobAtTheStepOfTheByteThatDidNotFit) {
  // Two labels; the file takes only the first `room` bytes. Though the job
  // is written in runs, it must end as one write a byte would end it: the
  // error raised at the step that sent the byte that did not fit, the labels
  // done before it counted, and the file holding every byte before it.
  using dos::ErrorPlace;
  const std::vector<std::string> names = SetNames(70);
  constexpr std::uint64_t kFree = 1457664;
  target.SetDrive(1, test_support::ScriptedPlatform::Files({}), kFree);
  const std::string job = ExpectedJob(names, disk_label, kFree);
  // The search starts at 1 to pass over the set-up at the very beginning of the job and find the
  // one that opens label 2.
  const std::size_t second_label = job.find("\x1B@", 1);
  struct Case {
    const char* name;
    // The number of bytes that fit, which is also the index of the first one that does not. A name
    // is 12 characters long, so 4 past its start is inside it and 12 past is the tab behind it.
    std::size_t room;
    ErrorPlace place;
    int labels_done;
  };
  // clang-format off
  const Case cases[] = {
      {"the first byte",                0,                                      ErrorPlace::kPrinterSetUp,     0},
      {"inside the set-up",             3,                                      ErrorPlace::kPrinterSetUp,     0},
      {"the label name",                job.find(disk_label),                   ErrorPlace::kPrinterHeading,   0},
      {"the free space figure",         job.find(std::to_string(kFree)) + 2,    ErrorPlace::kPrinterFreeSpace, 0},
      {"the rule",                      job.find("-----") + 10,                 ErrorPlace::kPrinterRule,      0},
      {"a name in a row",               job.find(TestName(12)) + 4,             ErrorPlace::kPrinterRow,       0},
      {"a tab",                         job.find(TestName(12)) + 12,            ErrorPlace::kPrinterRow,       0},
      {"the gap after the first label", second_label - 4,                       ErrorPlace::kPrinterLabelGap,  0},
      {"the second label's set-up",     second_label + 1,                       ErrorPlace::kPrinterSetUp,     1},
      {"the second label's heading",    job.find("PAGE"),                       ErrorPlace::kPrinterHeading,   1},
      {"the form feed",                 job.size() - 1,                         ErrorPlace::kPrinterFormFeed,  1},
  };
  // clang-format on
  for (const Case& c : cases) {
    // With room for the whole job nothing would fail and the case would prove nothing.
    ASSERT_LT(c.room, job.size()) << "case: " << c.name;
    const test_support::TempDir folder("fills");
    const std::filesystem::path path = folder / "labels.prn";
    target.Attach(path.string());
    // Fresh counters for each case, because the labels done and the label number are both compared
    // below.
    label = LabelJobVariables{};
    std::optional<dos::RunTimeError> got;
    {
      // The block keeps the limit to the printing alone, so it is gone before the target is
      // finished and the results are reported.
      const test_support::FileSizeLimit limit(c.room);
      ASSERT_TRUE(limit.ok());
      try {
        PrintLabels(target_screen, target_keys, state);
      } catch (const dos::RunTimeError& e) {
        got = e;
      }
    }
    // The target is finished before its file is read, with the ending that follows an error.
    target.Shutdown(platform::Ending::kAfterError);
    ASSERT_TRUE(got) << "case: " << c.name;
    EXPECT_EQ(got->number(), dos::ErrorNumber::kDeviceIoError) << "case: " << c.name;
    EXPECT_EQ(got->place(), c.place) << "case: " << c.name;
    EXPECT_EQ(label.LabelsPrinted, c.labels_done) << "case: " << c.name;
    // The number stays at the label in work, one above the labels done: a failure in the second
    // label leaves 1 done and number 2.
    EXPECT_EQ(label.LabelNumber, c.labels_done + 1) << "case: " << c.name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), job.substr(0, c.room))
        << "case: " << c.name;
  }
}

// Attaching to a path that cannot be opened raises nothing. It shows as a printer that is not
// ready, so the user gets the prompt and not an error.
TEST_F(LabelJobOnTargetTest, AFileInAMissingFolderShowsThePrinterPrompt) {
  SetNames(3);
  target.Attach("/no/such/dir/x.prn");
  bool prompt = false;
  target.on_wait = [&](test_support::ScriptedPlatform& p) {
    // Columns 29 to 50 of row 11 are the 22 characters of the prompt's text with one blank on each
    // side.
    prompt = p.Text(11, 29, 50) == " PLEASE CHECK PRINTER ";
  };
  // No key comes: the script runs out while the prompt waits.
  EXPECT_THROW(PrintLabels(target_screen, target_keys, state), test_support::ScriptExhausted);
  EXPECT_TRUE(prompt);
  EXPECT_EQ(target.beeps, 1);
}

TEST_F(LabelJobOnTargetTest, ATwoLabelJobReachesACupsQueueAsOneJobUnchanged) {
  test_support::ThrowawayCupsd cupsd;
  if (!cupsd.running()) {
    // Where CUPS is required a missing scheduler is a failure; elsewhere the test is only skipped.
    if (test_support::CupsRequired()) FAIL() << "no CUPS scheduler for the test: " << cupsd.error();
    GTEST_SKIP() << "no CUPS scheduler: " << cupsd.error();
  }
  ASSERT_TRUE(cupsd.AddQueue("Q"));
  const std::vector<std::string> names = SetNames(66);
  target.SetDrive(1, test_support::ScriptedPlatform::Files({}), 1457664);
  target.Attach("cups:Q");
  PrintLabels(target_screen, target_keys, state);
  // Ends the target once, after both labels, which is what lets them arrive as a single job.
  target.Shutdown(platform::Ending::kNormal);
  // The scheduler works on its own time, so the test waits for the job's file to appear. This and
  // the count below are assertions because jobs[0] needs an entry to exist.
  ASSERT_TRUE(test_support::ThrowawayCupsd::WaitFor([&] { return !cupsd.JobFiles("Q").empty(); }))
      << "the job never reached the backend";
  const auto jobs = cupsd.JobFiles("Q");
  ASSERT_EQ(jobs.size(), 1u) << "the label job was split";
  EXPECT_EQ(test_support::ThrowawayCupsd::ReadFile(jobs[0]),
            ExpectedJob(names, disk_label, 1457664));
}

}  // namespace
}  // namespace quentaro::labels
