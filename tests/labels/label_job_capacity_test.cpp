// The label job asks before a list that needs more than one label of the
// printer's layout: above 65 names for the ESC/P label, above what a label
// takes where the printer lays the labels out itself (60 on a 2 3/4 in
// square, say), and not before a list a large label takes whole. The bytes
// of the job are the ESC/P job's whatever the layout.
#include <gtest/gtest.h>

#include "labels/label_job_fixture.h"
#include "labels/label_windows.h"

namespace quentaro::labels {
namespace {

TEST_F(LabelJobTest, AsksWhenTheNamesNeedMoreThanOneLabelOfTheLayout) {
  struct Case {
    const char* name;
    std::optional<int> names_per_label;
    int names;
    bool asks;
  };
  // clang-format off
  const Case cases[] = {
      {"ESC/P label, 65 names",          std::nullopt, 65,  false},
      {"ESC/P label, 66 names",          std::nullopt, 66,  true},
      {"ESC/P label, none",              std::nullopt, 0,   false},
      {"60 a label, 60 names",           60,           60,  false},
      {"60 a label, 61 names",           60,           61,  true},
      {"60 a label, 65 names",           60,           65,  true},
      {"120 a label, 66 names",          120,          66,  false},
      {"120 a label, 120 names",         120,          120, false},
      {"120 a label, 121 names",         120,         121,  true},
  };
  // clang-format on
  platform.SetDrive(1, test_support::ScriptedPlatform::Files({}), 1457664);
  for (const Case& c : cases) {
    platform.printed.clear();
    platform.names_per_label = c.names_per_label;
    disk_label.clear();
    const std::vector<std::string> names = SetNames(c.names);
    screen.windows.CloseAllWindows();
    screen.windows.OpenWindow(FileTypeWindow(colours));
    // Enter: NO at the warning (the job ends), or the label name left blank.
    platform.Script("Enter");
    bool warned = false;
    platform.on_wait = [&](test_support::ScriptedPlatform& s) {
      for (int row = 1; row <= 25; ++row) {
        if (s.Text(row, 1, 80).find("All File Will Not Fit on Label") != std::string::npos) {
          warned = true;
        }
      }
    };
    const LabelOutcome outcome = LabelJob(screen, keys, state);
    EXPECT_EQ(warned, c.asks) << "case: " << c.name;
    EXPECT_EQ(outcome, c.asks ? LabelOutcome::kAborted : LabelOutcome::kPrinted)
        << "case: " << c.name;
    EXPECT_EQ(Printed(), c.asks ? "" : ExpectedJob(names, std::string(15, ' '), 1457664))
        << "case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::labels
