// Labels on sheets of labels, read back from the PDF with pdftotext -bbox:
// 15 labels on Avery 5159 make two pages with every label at its template
// position; labels too big for a template's are scaled down, with one
// warning; a plain PDF has a page a label; the program's own PDF target
// takes the sheet too; outlines show where the labels are.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bulk/bulk_test_support.h"
#include "labels/label_job_fixture.h"
#include "render/document_printer.h"
#include "render/sheet_layout.h"

namespace quentaro::bulk {
namespace {

constexpr double kPt = 72;  // points an inch
// The label stream puts its left margin 0.2 inch from the left-most print
// position (ESC l 2 in pica).
constexpr double kMarginIn = 0.2;
// Avery 5159 as glabels-data describes it: <Layout nx="2" ny="7"
// x0="0.15625in" y0="0.25in" dx="4.1875in" dy="1.5in"/> on US Letter.
constexpr double kX0 = 0.15625, kY0 = 0.25, kDx = 4.1875, kDy = 1.5;

bool HaveTemplates() {
  return std::filesystem::exists("/usr/share/libglabels-3.0/templates/avery-us-templates.xml");
}

const PdfWord* FindWord(const PdfText& text, const std::string& word) {
  for (const PdfWord& w : text.words) {
    if (w.text == word) return &w;
  }
  return nullptr;
}

// Images L01.img, L02.img, ... of one small diskette each, for labels named
// after them.
std::vector<std::string> NumberedDisks(const TempDir& dir, int count) {
  const std::string first = dir / "L01.img";
  MakeDisk(dir, first, "", {"A.TXT", "B.TXT"});
  std::vector<std::string> images = {first};
  for (int i = 2; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "L%02d.img", i);
    std::filesystem::copy_file(first, dir / name);
    images.push_back(dir / name);
  }
  return images;
}

TEST(SheetPdf, FifteenLabelsOnAvery5159AreTwoPagesAtTheTemplatePositions) {
  if (!HaveTemplates()) GTEST_SKIP() << "glabels-data is not installed";
  TempDir dir;
  std::vector<std::string> args = {"--sheet", "Avery 5159", "-p", "pdf:" + dir / "sheet.pdf"};
  for (const std::string& image : NumberedDisks(dir, 15)) args.push_back(image);
  const ToolRun run = RunTool(args);
  ASSERT_EQ(run.status, kToolAllLabelled) << run.error;
  EXPECT_EQ(run.error, "");

  const PdfText text = ReadPdfText(dir / "sheet.pdf");
  ASSERT_EQ(text.page_sizes.size(), 2u);
  for (const auto& [width, height] : text.page_sizes) {
    EXPECT_DOUBLE_EQ(width, 8.5 * kPt);
    EXPECT_DOUBLE_EQ(height, 11 * kPt);
  }
  for (int k = 0; k < 15; ++k) {
    char name[8];
    std::snprintf(name, sizeof name, "L%02d", k + 1);
    const PdfWord* word = FindWord(text, name);
    ASSERT_NE(word, nullptr) << name;
    const int slot = k % 14;
    const double left = (kX0 + (slot % 2) * kDx) * kPt;
    const double top = (kY0 + (slot / 2) * kDy) * kPt;
    EXPECT_EQ(word->page, k / 14 + 1) << name;
    EXPECT_NEAR(word->x_min, left + kMarginIn * kPt, 0.5) << name;
    // The heading is the label's first line, inside its top quarter inch.
    EXPECT_GT(word->y_max, top) << name;
    EXPECT_LT(word->y_max, top + 0.25 * kPt) << name;
  }
  int files_on_page_two = 0;
  for (const PdfWord& w : text.words) files_on_page_two += w.page == 2 && w.text == "A";
  EXPECT_EQ(files_on_page_two, 1);
}

TEST(SheetPdf, LabelsTooBigForTheTemplateAreScaledDownWithOneWarning) {
  if (!HaveTemplates()) GTEST_SKIP() << "glabels-data is not installed";
  TempDir dir;
  std::vector<std::string> args = {"--sheet", "OL725", "-p", "pdf:" + dir / "ol.pdf"};
  for (const std::string& image : NumberedDisks(dir, 3)) args.push_back(image);
  const ToolRun run = RunTool(args);
  ASSERT_EQ(run.status, kToolAllLabelled) << run.error;
  EXPECT_EQ(Count(run.error, "warning: the labels of Online Labels OL725 are 4 x 1.4375 in"), 1)
      << run.error;
  EXPECT_EQ(Count(run.error, "scaled down to 95 %"), 1) << run.error;

  // 4 x 1.4375 in labels at x0 0.1875 in, dx 4.125 in: the 4 x 1.5 in label
  // at 1.4375 / 1.5 of its size, centred across its label.
  const double scale = 1.4375 / 1.5;
  const PdfText text = ReadPdfText(dir / "ol.pdf");
  const PdfWord* second = FindWord(text, "L02");
  ASSERT_NE(second, nullptr);
  const double left = 0.1875 + 4.125 + (4 - 4 * scale) / 2;
  EXPECT_NEAR(second->x_min, (left + kMarginIn * scale) * kPt, 0.5);
}

TEST(SheetPdf, WithoutASheetEachLabelIsAPageOfItsOwn) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 1; i <= 66; ++i) names.push_back(labels::TestName(i));
  MakeDisk(dir, dir / "big.img", "BIG", names);
  MakeDisk(dir, dir / "small.img", "SMALL", {"X.TXT"});
  const ToolRun run =
      RunTool({"-p", "pdf:" + dir / "plain.pdf", dir / "big.img", dir / "small.img"});
  ASSERT_EQ(run.status, kToolAllLabelled) << run.error;
  const PdfText text = ReadPdfText(dir / "plain.pdf");
  ASSERT_EQ(text.page_sizes.size(), 3u);
  for (const auto& [width, height] : text.page_sizes) {
    EXPECT_DOUBLE_EQ(width, 4 * kPt);
    EXPECT_DOUBLE_EQ(height, 1.5 * kPt);
  }
  const PdfWord* page = FindWord(text, "PAGE");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->page, 2);
  const PdfWord* small = FindWord(text, "SMALL");
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->page, 3);
}

// The program's own pdf: target, given the sheet through its options, puts
// the labels of two jobs side by side on one sheet.
TEST(SheetPdf, TheDocumentTargetTakesASheetToo) {
  if (!HaveTemplates()) GTEST_SKIP() << "glabels-data is not installed";
  const render::SheetLookup lookup = render::FindSheetLayout("Avery 5159");
  ASSERT_TRUE(lookup.layout) << lookup.error;
  TempDir dir;
  render::DocumentOptions options;
  options.sheet = lookup.layout;
  const auto printer = render::OpenDocumentPrinter("pdf:" + dir / "program.pdf", options);
  ASSERT_NE(printer, nullptr);
  for (const char* label : {"FIRST DISK     ", "SECOND DISK    "}) {
    for (const char c : labels::ExpectedJob({"A       .TXT"}, label, 1024)) {
      ASSERT_TRUE(printer->Send(static_cast<std::uint8_t>(c)).Ready());
    }
  }
  printer->Finish(platform::Ending::kNormal);
  const PdfText text = ReadPdfText(dir / "program.pdf");
  ASSERT_EQ(text.page_sizes.size(), 1u);
  const PdfWord* second = FindWord(text, "SECOND");
  ASSERT_NE(second, nullptr);
  EXPECT_NEAR(second->x_min, (kX0 + kDx + kMarginIn) * kPt, 0.5);
  EXPECT_LT(second->y_max, (kY0 + 0.25) * kPt);
}

// The grey levels of a page rendered by pdftoppm (PGM, one byte a pixel).
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> grey;
  int At(int x, int y) const { return grey[static_cast<std::size_t>(y * width + x)]; }
};

Picture Render(const std::string& pdf, const std::string& stem, int dpi) {
  test_support::Run("pdftoppm -gray -singlefile -r " + std::to_string(dpi) + " " + Quote(pdf) +
                    " " + Quote(stem));
  std::ifstream in(stem + ".pgm", std::ios::binary);
  Picture picture;
  std::string magic;
  int max = 0;
  in >> magic >> picture.width >> picture.height >> max;
  in.get();
  picture.grey.resize(static_cast<std::size_t>(picture.width * picture.height));
  in.read(reinterpret_cast<char*>(picture.grey.data()),
          static_cast<std::streamsize>(picture.grey.size()));
  return picture;
}

TEST(SheetPdf, OutlinesShowEveryLabelOfTheSheet) {
  if (!HaveTemplates()) GTEST_SKIP() << "glabels-data is not installed";
  TempDir dir;
  const auto images = NumberedDisks(dir, 1);
  for (const bool outlines : {false, true}) {
    std::vector<std::string> args = {"--sheet", "Avery 5159", "-p", "pdf:" + dir / "o.pdf",
                                     images[0]};
    if (outlines) args.insert(args.begin(), "--outlines");
    ASSERT_EQ(RunTool(args).status, kToolAllLabelled);
    constexpr int kDpi = 144;
    const Picture page = Render(dir / "o.pdf", dir / "o", kDpi);
    ASSERT_EQ(page.width, static_cast<int>(8.5 * kDpi));
    // The right edge of the last label, which holds nothing, halfway down.
    const int x = static_cast<int>((kX0 + kDx + 4) * kDpi);
    const int y = static_cast<int>((kY0 + 6 * kDy + 0.75) * kDpi);
    int darkest = 255;
    for (int dx = -2; dx <= 2; ++dx) darkest = std::min(darkest, page.At(x + dx, y));
    if (outlines) {
      EXPECT_LT(darkest, 240) << "an outline there";
    } else {
      EXPECT_EQ(darkest, 255) << "blank paper";
    }
  }
}

}  // namespace
}  // namespace quentaro::bulk
