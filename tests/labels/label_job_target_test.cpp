// The label job on real printer targets: a device without room, a file in a
// folder that is not there, and a CUPS queue on a scheduler of the test's
// own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "cups/throwaway_cupsd.h"
#include "dos/run_time_error.h"
#include "host/printers/printer_target.h"
#include "labels/label_job_fixture.h"
#include "support/device_node.h"
#include "support/temp_dir.h"

namespace quentaro::labels {
namespace {

// The scripted machine with its printer port wired to a real target.
class TargetPlatform : public test_support::ScriptedPlatform {
 public:
  void Attach(const std::string& spec) { target_ = host::OpenPrinterTarget(spec); }
  platform::PrinterStatus PrinterSend(std::uint8_t byte) override { return target_->Send(byte); }
  platform::PrinterStatus PrinterGetStatus() override { return target_->Status(); }
  void Shutdown(platform::Ending ending) override { target_->Finish(ending); }

 private:
  std::unique_ptr<host::PrinterTarget> target_;
};

class LabelJobOnTargetTest : public LabelJobTest {
 protected:
  TargetPlatform target;
  screen::Screen target_screen{target};
  input::KeyReader target_keys{target, mouse_present, mouse_step};
};

TEST_F(LabelJobOnTargetTest, AFullDeviceEndsInOutOfPaper) {
  SetNames(3);
  const test_support::TempDir folder("full");
  const auto device =
      test_support::MakeCharDevice(folder.path(), "full", test_support::kFullDevice);
  if (!device) GTEST_SKIP() << "cannot make a device node here";
  target.Attach(*device);
  try {
    PrintLabels(target_screen, target_keys, state);
    FAIL() << "no error raised";
  } catch (const dos::RunTimeError& e) {
    EXPECT_EQ(e.number(), dos::ErrorNumber::kOutOfPaper);
    EXPECT_EQ(e.place(), dos::ErrorPlace::kPrinterSetUp);
  }
}

TEST_F(LabelJobOnTargetTest, AFileInAMissingFolderShowsThePrinterPrompt) {
  SetNames(3);
  target.Attach("/no/such/dir/x.prn");
  bool prompt = false;
  target.on_wait = [&](test_support::ScriptedPlatform& p) {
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
    if (test_support::CupsRequired()) FAIL() << "no CUPS scheduler for the test: " << cupsd.error();
    GTEST_SKIP() << "no CUPS scheduler: " << cupsd.error();
  }
  ASSERT_TRUE(cupsd.AddQueue("Q"));
  const std::vector<std::string> names = SetNames(66);
  target.SetDrive(1, test_support::ScriptedPlatform::Files({}), 1457664);
  target.Attach("cups:Q");
  PrintLabels(target_screen, target_keys, state);
  target.Shutdown(platform::Ending::kNormal);
  ASSERT_TRUE(test_support::ThrowawayCupsd::WaitFor([&] { return !cupsd.JobFiles("Q").empty(); }))
      << "the job never reached the backend";
  const auto jobs = cupsd.JobFiles("Q");
  ASSERT_EQ(jobs.size(), 1u) << "the label job was split";
  EXPECT_EQ(test_support::ThrowawayCupsd::ReadFile(jobs[0]),
            ExpectedJob(names, disk_label, 1457664));
}

}  // namespace
}  // namespace quentaro::labels
