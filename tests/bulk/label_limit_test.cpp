// The run's limit is a number of labels: on a sheet of 14 labels a page it
// is reached at page 715, and what the target says of it counts labels.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bulk/bulk_test_support.h"
#include "bulk/pdf_stream_target.h"
#include "escp/interpreter.h"
#include "render/render_test_support.h"
#include "render/sheet_layout.h"

namespace quentaro::bulk {
namespace {

TEST(LabelLimitTest, ASheetRunStopsAtTenThousandLabelsAndSaysLabels) {
  const render::SheetLookup avery = render::FindSheetLayout("Avery 5159");
  if (!avery.layout) GTEST_SKIP() << "glabels-data is not installed";
  TempDir folder;
  const std::string pdf = folder / "sheet.pdf";
  int error = 0;
  auto target = PdfStreamTarget::Open(pdf, escp::PinCount::kNine, avery.layout, error);
  ASSERT_NE(target, nullptr) << error;
  EXPECT_EQ(target->Problem(), "");
  // A label job of one line, ended by its form feed, again and again.
  platform::PrinterStatus status{platform::PrinterStatus::kReady};
  std::uint64_t jobs = 0;
  while (status.Ready() && jobs < escp::kDefaultMaxForms + 10) {
    for (const std::uint8_t byte : std::string("LABEL\r\n\f")) status = target->Send(byte);
    ++jobs;
  }
  EXPECT_TRUE(target->form_limit_reached());
  // The job after the 10,000th label is the one refused.
  EXPECT_EQ(jobs, escp::kDefaultMaxForms + 1);
  EXPECT_EQ(target->Problem(), "a run makes at most 10000 labels");
  target->Finish(platform::Ending::kNormal);
  EXPECT_EQ(target->forms(), escp::kDefaultMaxForms);
  // 14 labels a page: 715 pages, the last one in part.
  EXPECT_EQ(test_support::PdfInfo(pdf, "Pages"), "715");
}

}  // namespace
}  // namespace quentaro::bulk
