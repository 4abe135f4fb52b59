// The rendered printer targets: label jobs in, documents on disk that
// poppler reads back, written whole at each job's form feed.

#include "render/document_printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <regex>

#include "escp/label_stream_fixture.h"
#include "host/output/output_file.h"
#include "render/render_test_support.h"

namespace quentaro::test_support {
namespace {

using platform::PrinterStatus;

constexpr const char* kLabelName = "QUENTARO-LABELS";

std::vector<std::uint8_t> Job(int names) {
  return LabelJobStream(LabelFileNames(names), kLabelName, 1457664);
}

// Sends bytes; the status of the last one, and every failure on the way.
PrinterStatus SendAll(host::PrinterTarget& printer, const std::vector<std::uint8_t>& bytes) {
  PrinterStatus last{PrinterStatus::kReady};
  for (const std::uint8_t b : bytes) {
    last = printer.Send(b);
    if (!last.Ready()) return last;
  }
  return last;
}

std::vector<std::string> NamesIn(const std::string& text) {
  std::vector<std::string> names;
  const std::regex name("FILE[0-9]{4}\\.COM");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator();
       ++it) {
    names.push_back(it->str());
  }
  return names;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST(DocumentPrinterTest, LabelJobsBecomePdfPagesOfTheLabelSize) {
  struct Case {
    const char* name;
    int names;
    int pages;
  };
  const Case cases[] = {
      {"1 name", 1, 1}, {"65 names", 65, 1}, {"66 names", 66, 2}, {"224 names", 224, 4}};
  for (const auto& c : cases) {
    TempDir folder;
    const std::string pdf = folder / "labels.pdf";
    auto printer = render::OpenDocumentPrinter("pdf:" + pdf, {});
    ASSERT_NE(printer, nullptr) << "case: " << c.name;
    ASSERT_TRUE(printer->Status().Ready()) << "case: " << c.name;
    ASSERT_TRUE(SendAll(*printer, Job(c.names)).Ready()) << "case: " << c.name;

    EXPECT_EQ(PdfInfo(pdf, "Pages"), std::to_string(c.pages)) << "case: " << c.name;
    EXPECT_EQ(PdfInfo(pdf, "Page size"), "288 x 108 pts") << "case: " << c.name;
    const std::string text = PdfText(pdf);
    EXPECT_EQ(Count(text, kLabelName), c.pages) << text << "case: " << c.name;
    EXPECT_EQ(Count(text, "FREE :"), 1) << "case: " << c.name;
    EXPECT_EQ(Count(text, std::string(68, '-')), c.pages) << "case: " << c.name;
    EXPECT_EQ(NamesIn(text), LabelFileNames(c.names)) << "case: " << c.name;
    for (int page = 2; page <= c.pages; ++page) {
      EXPECT_NE(text.find("PAGE " + std::to_string(page) + " 0F"), std::string::npos)
          << "case: " << c.name;
    }
    printer->Finish(platform::Ending::kNormal);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"labels.pdf"}) << "case: " << c.name;
  }
}

TEST(DocumentPrinterTest, DocumentIsWholeAfterEachJobAndOnlyThen) {
  TempDir folder;
  const std::string pdf = folder / "labels.pdf";
  auto printer = render::OpenDocumentPrinter("pdf:" + pdf, {});
  ASSERT_NE(printer, nullptr);

  // Up to the last byte before the form feed nothing is written, not even
  // at the 0Ch of ESC C 12 in the set-up.
  auto first = Job(66);
  const std::uint8_t form_feed = first.back();
  first.pop_back();
  ASSERT_TRUE(SendAll(*printer, first).Ready());
  EXPECT_TRUE(folder.Names().empty());
  ASSERT_TRUE(printer->Send(form_feed).Ready());
  EXPECT_EQ(PdfInfo(pdf, "Pages"), "2");

  // The second job of the run goes into the same document.
  ASSERT_TRUE(SendAll(*printer, Job(1)).Ready());
  EXPECT_EQ(PdfInfo(pdf, "Pages"), "3");
  EXPECT_EQ(NamesIn(PdfText(pdf)).size(), 67u);

  // The reset on the way out adds nothing and leaves no temporary file.
  ASSERT_TRUE(SendAll(*printer, {0x1B, 0x40}).Ready());
  printer->Finish(platform::Ending::kNormal);
  EXPECT_EQ(PdfInfo(pdf, "Pages"), "3");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"labels.pdf"});
}

TEST(DocumentPrinterTest, NothingPrintedWritesNoFile) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    platform::Ending ending;
  };
  auto unfinished = Job(3);
  unfinished.pop_back();
  const Case cases[] = {
      {"no byte at all", {}, platform::Ending::kNormal},
      {"the reset on the way out", {0x1B, 0x40}, platform::Ending::kNormal},
      {"a job cut by a run-time error", unfinished, platform::Ending::kAfterError},
  };
  for (const auto& c : cases) {
    for (const char* form : {"pdf:", "png:", "svg:"}) {
      TempDir folder;
      auto printer = render::OpenDocumentPrinter(form + (folder / "labels.out"), {});
      ASSERT_NE(printer, nullptr);
      SendAll(*printer, c.bytes);
      printer->Finish(c.ending);
      EXPECT_TRUE(folder.Names().empty()) << form << " case: " << c.name;
    }
  }
}

bool QpdfAccepts(const std::string& pdf) {
  return RunProgram({"qpdf", "--check", pdf}).has_value();
}

// Label jobs one after another in one run: after each, the document holds
// every label so far and poppler and qpdf read it as a whole PDF; on sheets
// the last sheet fills up job by job. A job that finds no room leaves the
// document as it was after the job before, and the next job adds both.
TEST(DocumentPrinterTest, EachJobIsAddedAndTheDocumentStaysWhole) {
  render::SheetLayout sheet;
  sheet.name = "four up";
  sheet.page_width_in = 8.5;
  sheet.page_height_in = 7;
  sheet.shape.width_in = 4;
  sheet.shape.height_in = 1.5;
  sheet.origins = {{0, 0}, {4, 0}, {0, 2}, {4, 2}};
  struct Case {
    const char* name;
    std::optional<render::SheetLayout> sheet;
    std::vector<int> pages;  // after each of the jobs of 1, 66, 1, 130, 1 names
  };
  // clang-format off
  const Case cases[] = {
      {"a page a label",  std::nullopt, {1, 3, 4, 6, 7}},
      {"four up sheets",  sheet,        {1, 1, 1, 2, 2}},
  };
  // clang-format on
  const int jobs[] = {1, 66, 1, 130, 1};
  for (const auto& c : cases) {
    TempDir folder;
    const std::string pdf = folder / "labels.pdf";
    render::DocumentOptions options;
    options.sheet = c.sheet;
    auto printer = render::OpenDocumentPrinter("pdf:" + pdf, options);
    ASSERT_NE(printer, nullptr);
    std::vector<std::string> names;
    for (std::size_t j = 0; j < std::size(jobs); ++j) {
      ASSERT_TRUE(SendAll(*printer, Job(jobs[j])).Ready()) << "case: " << c.name;
      const auto job_names = LabelFileNames(jobs[j]);
      names.insert(names.end(), job_names.begin(), job_names.end());
      EXPECT_EQ(PdfInfo(pdf, "Pages"), std::to_string(c.pages[j])) << j << " case: " << c.name;
      EXPECT_TRUE(QpdfAccepts(pdf)) << j << " case: " << c.name;
      auto found = NamesIn(PdfText(pdf));
      std::sort(found.begin(), found.end());
      auto expected = names;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(found, expected) << j << " case: " << c.name;
    }
    printer->Finish(platform::Ending::kNormal);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"labels.pdf"}) << "case: " << c.name;
  }
}

ssize_t NoRoom(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

TEST(DocumentPrinterTest, AJobWithoutRoomLeavesTheDocumentOfTheJobsBefore) {
  TempDir folder;
  const std::string pdf = folder / "labels.pdf";
  auto printer = render::OpenDocumentPrinter("pdf:" + pdf, {});
  ASSERT_NE(printer, nullptr);
  ASSERT_TRUE(SendAll(*printer, Job(66)).Ready());
  const std::string after_first = ReadWholeFile(pdf);

  const auto before = host::SetOutputWriteFunction(&NoRoom);
  const PrinterStatus status = SendAll(*printer, Job(1));
  host::SetOutputWriteFunction(before);
  EXPECT_TRUE(status.OutOfPaper());
  EXPECT_EQ(ReadWholeFile(pdf), after_first);
  EXPECT_TRUE(QpdfAccepts(pdf));

  // Once there is room again the label that found none goes in too.
  ASSERT_TRUE(SendAll(*printer, Job(1)).Ready());
  EXPECT_EQ(PdfInfo(pdf, "Pages"), "4");
  EXPECT_TRUE(QpdfAccepts(pdf));

  // A document removed between jobs: the next job starts a new one.
  std::filesystem::remove(pdf);
  ASSERT_TRUE(SendAll(*printer, Job(1)).Ready());
  EXPECT_EQ(PdfInfo(pdf, "Pages"), "1");
  EXPECT_TRUE(QpdfAccepts(pdf));
}

// The run's paper ends at its form limit: the printer is out of paper, and
// the labels before the limit make a whole document.
TEST(DocumentPrinterTest, TheRunStopsAtItsPageLimit) {
  TempDir folder;
  const std::string pdf = folder / "labels.pdf";
  render::DocumentOptions options;
  options.max_forms = 5;
  auto printer = render::OpenDocumentPrinter("pdf:" + pdf, options);
  ASSERT_NE(printer, nullptr);
  ASSERT_TRUE(SendAll(*printer, Job(130)).Ready());  // two labels
  const PrinterStatus status = SendAll(*printer, std::vector<std::uint8_t>(100000, 0x0C));
  EXPECT_TRUE(status.OutOfPaper());
  EXPECT_TRUE(printer->Status().OutOfPaper());
  // The limit counts labels (forms), whatever pages they are put on.
  EXPECT_EQ(printer->Problem(), "a run makes at most 5 labels");
  printer->Finish(platform::Ending::kNormal);
  EXPECT_EQ(PdfInfo(pdf, "Pages"), "5");
  EXPECT_TRUE(QpdfAccepts(pdf));
}

TEST(DocumentPrinterTest, PngAndSvgWriteAFileAFormNumberedThroughTheRun) {
  TempDir folder;
  auto png = render::OpenDocumentPrinter("png:" + (folder / "labels.png"), {});
  auto svg = render::OpenDocumentPrinter("svg:" + (folder / "labels.svg"), {});
  render::DocumentOptions coarse;
  coarse.png_dpi = 100;
  auto png100 = render::OpenDocumentPrinter("png:" + (folder / "coarse.png"), coarse);
  for (auto* printer : {png.get(), svg.get(), png100.get()}) {
    ASSERT_NE(printer, nullptr);
    ASSERT_TRUE(SendAll(*printer, Job(66)).Ready());
    ASSERT_TRUE(SendAll(*printer, Job(1)).Ready());
    printer->Finish(platform::Ending::kNormal);
  }
  EXPECT_EQ(folder.Names(),
            (std::vector<std::string>{"coarse-1.png", "coarse-2.png", "coarse-3.png",
                                      "labels-1.png", "labels-1.svg", "labels-2.png",
                                      "labels-2.svg", "labels-3.png", "labels-3.svg"}));
  for (const char* name : {"labels-1.png", "labels-3.png"}) {
    const auto size = ReadPngSize(folder / name);
    ASSERT_TRUE(size.has_value()) << name;
    EXPECT_EQ(size->width, 1200u) << name;  // 4 inches at 300 dpi
    EXPECT_EQ(size->height, 450u) << name;  // 1.5 inches
  }
  const auto coarse_size = ReadPngSize(folder / "coarse-2.png");
  ASSERT_TRUE(coarse_size.has_value());
  EXPECT_EQ(coarse_size->width, 400u);
  EXPECT_EQ(coarse_size->height, 150u);
  const std::string svg_text = ReadWholeFile(folder / "labels-2.svg");
  EXPECT_TRUE(svg_text.starts_with("<?xml")) << svg_text.substr(0, 80);
  EXPECT_NE(svg_text.find("width=\"288pt\" height=\"108pt\""), std::string::npos);
}

// The ink of a full label at 300 dpi: from the left margin at 0.20 inch to
// the end of the rule and the fifth names at 3.60 inch, from the top of the
// heading to the foot of the 13th row; grey, at the resolution it says.
TEST(DocumentPrinterTest, PngInkStandsWhereTheLabelStockNeedsIt) {
  TempDir folder;
  auto printer = render::OpenDocumentPrinter("png:" + (folder / "label.png"), {});
  ASSERT_NE(printer, nullptr);
  ASSERT_TRUE(SendAll(*printer, Job(65)).Ready());
  const std::string bytes = ReadWholeFile(folder / "label-1.png");
  ASSERT_GT(bytes.size(), 33u);
  EXPECT_EQ(bytes[25], 0) << "colour type: grey";
  EXPECT_NE(bytes.find("pHYs"), std::string::npos);

  const auto image = DecodePng(folder / "label-1.png");
  ASSERT_TRUE(image.has_value());
  const InkBox ink = FindInk(*image);
  ASSERT_TRUE(ink.any);
  constexpr double kDpi = 300;
  // Glyphs sit inside their cells: a little after a cell's left edge, a
  // little before its right edge.
  EXPECT_GE(ink.left, 0.20 * kDpi);
  EXPECT_LE(ink.left, 0.22 * kDpi);
  EXPECT_LE(ink.right, 3.60 * kDpi);
  EXPECT_GE(ink.right, 3.55 * kDpi);
  EXPECT_LE(ink.top, 0.01 * kDpi);
  // The 13th row's cell is 14/12 + 1/24 to 14/12 + 1/8 inch; its capitals
  // end on the baseline, three quarters down the cell.
  EXPECT_GE(ink.bottom, (14.0 / 12 + 1.0 / 24 + 0.05) * kDpi);
  EXPECT_LE(ink.bottom, (14.0 / 12 + 1.0 / 8) * kDpi);
}

TEST(DocumentPrinterTest, StatusFollowsTheFolder) {
  TempDir folder;
  std::filesystem::create_directory(folder / "sub");
  struct Case {
    const char* name;
    std::string spec;
    bool ready;
  };
  const Case cases[] = {
      {"writable folder", "pdf:" + (folder / "labels.pdf"), true},
      {"missing folder", "pdf:" + (folder / "gone/labels.pdf"), false},
      {"name taken by a folder", "png:" + (folder / "sub"), false},
  };
  for (const auto& c : cases) {
    // Made directly: the start-up check would refuse the folder's name, but
    // a folder can take the name after it.
    auto printer = std::make_unique<render::DocumentPrinter>(*render::ParseDocumentSpec(c.spec),
                                                             render::DocumentOptions{});
    EXPECT_EQ(printer->Status().Ready(), c.ready) << "case: " << c.name;
  }

  // A folder that goes away between the readiness test and the form feed:
  // the job ends in an I/O error, not in a silent loss.
  const std::string gone = folder / "later";
  std::filesystem::create_directory(gone);
  auto printer = render::OpenDocumentPrinter("pdf:" + gone + "/labels.pdf", {});
  ASSERT_NE(printer, nullptr);
  ASSERT_TRUE(printer->Status().Ready());
  std::filesystem::remove(gone);
  const PrinterStatus status = SendAll(*printer, Job(1));
  EXPECT_TRUE(status.IoError());
  EXPECT_FALSE(printer->Status().Ready());
}

TEST(DocumentPrinterTest, NoRoomIsOutOfPaper) {
  TempDir folder;
  const SmallTmpfs small(folder, "8k");
  if (!small.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  auto printer = render::OpenDocumentPrinter("pdf:" + (small / "labels.pdf"), {});
  ASSERT_NE(printer, nullptr);
  ASSERT_TRUE(printer->Status().Ready());
  const PrinterStatus status = SendAll(*printer, Job(224));
  const std::vector<std::string> names = small.Names();
  EXPECT_TRUE(status.OutOfPaper());
  // Neither a cut document nor the temporary file stays behind.
  EXPECT_TRUE(names.empty()) << names.front();
}

TEST(DocumentPrinterTest, CheckedForms) {
  TempDir folder;
  struct Case {
    const char* name;
    std::string spec;
    bool fine;
  };
  const Case cases[] = {
      {"pdf file", "pdf:labels.pdf", true},
      {"png file in a folder", "png:" + (folder / "x.png"), true},
      {"svg file not yet there", "svg:" + (folder / "gone/x.svg"), true},
      {"no file name", "pdf:", false},
      {"a folder's name", "png:" + folder.path() + "/", false},
      {"an existing folder", "svg:" + folder.path(), false},
      {"another form", "ps:labels.ps", false},
  };
  for (const auto& c : cases) {
    const auto why = render::CheckDocumentSpec(c.spec);
    EXPECT_EQ(!why.has_value(), c.fine) << why.value_or("") << " case: " << c.name;
    EXPECT_EQ(render::OpenDocumentPrinter(c.spec, {}) != nullptr, c.fine) << "case: " << c.name;
  }
  EXPECT_TRUE(render::IsDocumentSpec("png:x"));
  EXPECT_FALSE(render::IsDocumentSpec("cups:x"));
  // The kind of target a -p TARGET names, checked by its kind's rules.
  struct Choice {
    std::string spec;
    bool document;
    std::string error_has;  // empty: no error
  };
  const Choice choices[] = {
      {"pdf:" + (folder / "x.pdf"), true, ""},
      {"svg:", true, "svg: needs a file name"},
      {folder / "labels.prn", false, ""},
      {"cups:", false, ""},
      {"cups:two words", false, "is not a CUPS queue name"},
      {folder.path(), false, "directory"},
  };
  for (const Choice& c : choices) {
    for (const auto code : {render::DocumentCode::kModule, render::DocumentCode::kLinked}) {
      const render::PrinterChoice choice = render::ChoosePrinter(c.spec, code);
      EXPECT_EQ(choice.document.has_value(), c.document) << c.spec;
      if (c.error_has.empty()) {
        EXPECT_EQ(choice.error.value_or(""), "") << c.spec;
      } else {
        EXPECT_NE(choice.error.value_or("").find(c.error_has), std::string::npos)
            << c.spec << ": " << choice.error.value_or("no error");
      }
    }
  }
  EXPECT_EQ(render::FormFileName("out/labels.png", 3), "out/labels-3.png");
  EXPECT_EQ(render::FormFileName("a.b/labels", 2), "a.b/labels-2");
  EXPECT_EQ(render::FormFileName(".png", 1), ".png-1");
}

}  // namespace
}  // namespace quentaro::test_support
