// The names a label of a sheet takes, which the interactive label job asks
// by: none of its own for the ESC/P form (the job's 65), the laid-out
// label's own otherwise, at the smallest print.
#include <gtest/gtest.h>

#include <filesystem>

#include "render/sheet_layout.h"

namespace quentaro::render {
namespace {

TEST(NamesPerLabel, FollowsTheFormTheLabelsGet) {
  if (!std::filesystem::exists("/usr/share/libglabels-3.0/templates")) {
    GTEST_SKIP() << "glabels-data is not installed";
  }
  struct Case {
    const char* name;
    const char* sheet;
    LabelForm form;
    bool laid_out;
    std::size_t fewer_than;  // names a label holds, laid out
  };
  // clang-format off
  const Case cases[] = {
      {"3.5 in diskette labels, auto",  "Avery 5196", LabelForm::kAuto,   true,  65},
      {"3.5 in diskette labels, escp",  "Avery 5196", LabelForm::kEscp,   false, 0},
      {"the ESC/P stock, auto",         "OL725",      LabelForm::kAuto,   false, 0},
      {"the ESC/P stock, fitted",       "OL725",      LabelForm::kFitted, true,  250},
      {"Dymo 54 x 70 mm, auto",         "Dymo 30258", LabelForm::kAuto,   true,  65},
  };
  // clang-format on
  for (const Case& c : cases) {
    SheetLookup lookup = FindSheetLayout(c.sheet);
    ASSERT_TRUE(lookup.layout) << lookup.error << " case: " << c.name;
    lookup.layout->form = c.form;
    const std::optional<std::size_t> names = NamesPerLabel(*lookup.layout);
    EXPECT_EQ(names.has_value(), c.laid_out) << "case: " << c.name;
    if (!names) continue;
    EXPECT_GT(*names, 0u) << "case: " << c.name;
    EXPECT_LT(*names, c.fewer_than) << "case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::render
