// Labels laid out for the stock they go on, read back as a user would see
// them: pdftotext -bbox for where every word stands, and the page
// rasterised by pdftoppm for where the ink is. A fixture diskette of 0, 12,
// 65 and 200 files named "MY BACKUP DISK1" (15 characters) on the 4 x 1 7/16
// in stock, Avery 5196, Dymo 30258 and an A4 sheet: every file name on a
// label, once, inside its label's margin, never over another word, at no
// less than the floor size; the labels after the first headed as the ESC/P
// job heads them; --first and --copies on a sheet; the ESC/P form where it
// is chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "bulk/bulk_test_support.h"
#include "render/label_layout.h"
#include "render/render_test_support.h"
#include "render/sheet_layout.h"

namespace quentaro::bulk {
namespace {

constexpr double kPt = 72;
// pdftotext's box of a word reaches the font's ascent and descent: 1.164 em
// of DejaVu Sans Mono.
constexpr double kBoxEm = 1.164;
constexpr const char* kDiskName = "MY BACKUP DISK1";

bool HaveTemplates() {
  return std::filesystem::exists("/usr/share/libglabels-3.0/templates/avery-us-templates.xml");
}

std::vector<std::string> FileNames(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "FILE%04d.COM", i);
    names.push_back(name);
  }
  return names;
}

// The diskettes of the fixture, made once for the whole test program.
const std::string& Disk(int files) {
  static TempDir* dir = new TempDir;
  static std::map<int, std::string> made;
  auto& path = made[files];
  if (path.empty()) {
    // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    path = *dir / ("d" + std::to_string(files) + ".img");
#pragma GCC diagnostic pop
    MakeDisk(*dir, path, "", FileNames(files));
  }
  return path;
}

render::SheetLayout Sheet(const std::string& name) {
  const render::SheetLookup lookup = render::FindSheetLayout(name);
  EXPECT_TRUE(lookup.layout.has_value()) << name << ": " << lookup.error;
  return lookup.layout.value_or(render::SheetLayout{});
}

struct Box {
  double left, top, right, bottom;
};

// The area print may take on each label of a sheet, in points: the label
// inside its margin.
std::vector<Box> PrintAreas(const render::SheetLayout& sheet) {
  const double margin = std::max(sheet.shape.margin_in, render::kMinLabelMarginInches);
  std::vector<Box> boxes;
  for (const auto& o : sheet.origins) {
    boxes.push_back({(o.x_in + margin) * kPt, (o.y_in + margin) * kPt,
                     (o.x_in + sheet.shape.width_in - margin) * kPt,
                     (o.y_in + sheet.shape.height_in - margin) * kPt});
  }
  return boxes;
}

// The label whose print area holds the word, or -1. Half a point is
// rounding in pdftotext's figures.
int LabelOf(const PdfWord& w, const std::vector<Box>& areas) {
  constexpr double kSlack = 0.5;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const Box& a = areas[i];
    if (w.x_min >= a.left - kSlack && w.x_max <= a.right + kSlack && w.y_min >= a.top - kSlack &&
        w.y_max <= a.bottom + kSlack) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool Overlap(const PdfWord& a, const PdfWord& b) {
  constexpr double kTouch = 0.05;
  return a.page == b.page && a.x_min < b.x_max - kTouch && b.x_min < a.x_max - kTouch &&
         a.y_min < b.y_max - kTouch && b.y_min < a.y_max - kTouch;
}

// Pixels of ink on page of the PDF, at dpi, that lie outside every print
// area (a pixel of slack for anti-aliasing).
int InkOutside(const std::string& pdf, int page, const std::vector<Box>& areas, int dpi) {
  const std::string prefix = pdf + "-page";
  EXPECT_TRUE(test_support::Run("pdftoppm -r " + std::to_string(dpi) + " -png -singlefile -f " +
                                std::to_string(page) + " -l " + std::to_string(page) + " " +
                                test_support::Quote(pdf) + " " + test_support::Quote(prefix)));
  const auto image = test_support::DecodePng(prefix + ".png");
  EXPECT_TRUE(image.has_value());
  if (!image) return -1;
  const double px = kPt / dpi;
  int outside = 0;
  for (std::uint32_t y = 0; y < image->height; ++y) {
    for (std::uint32_t x = 0; x < image->width; ++x) {
      if (image->pixels[y * image->width + x] >= 128) continue;
      const double cx = (x + 0.5) * px;
      const double cy = (y + 0.5) * px;
      const bool inside = std::any_of(areas.begin(), areas.end(), [&](const Box& a) {
        return cx >= a.left - px && cx <= a.right + px && cy >= a.top - px && cy <= a.bottom + px;
      });
      if (!inside) ++outside;
    }
  }
  return outside;
}

TEST(FittedLabels, EveryNameIsOnALabelInsideItsMarginReadableAndUnoverlapped) {
  if (!HaveTemplates()) GTEST_SKIP() << "glabels-data is not installed";
  struct Case {
    const char* name;
    const char* sheet;
    std::vector<std::string> options;
  };
  const Case stocks[] = {
      {"4 x 1 7/16 in stock, laid out", "OL725", {"--layout=fitted"}},
      {"Avery 5196", "Avery 5196", {}},
      {"Dymo 30258", "Dymo 30258", {}},
      {"A4 sheet", "Avery L7664", {}},
  };
  for (const Case& stock : stocks) {
    const render::SheetLayout sheet = Sheet(stock.sheet);
    const std::vector<Box> areas = PrintAreas(sheet);
    for (const int files : {0, 12, 65, 200}) {
      const std::string what = std::string(stock.name) + ", " + std::to_string(files) + " files";
      TempDir dir;
      const std::string pdf = dir / "labels.pdf";
      std::vector<std::string> args = {"--sheet", stock.sheet, "--name",
                                       kDiskName, "-p",        "pdf:" + pdf};
      args.insert(args.end(), stock.options.begin(), stock.options.end());
      args.push_back(Disk(files));
      const ToolRun run = RunTool(args);
      ASSERT_EQ(run.status, kToolAllLabelled) << run.error << "case: " << what;
      EXPECT_EQ(run.error, "") << "case: " << what;
      const PdfText text = ReadPdfText(pdf);

      // Every name once; each label carries the disk's name; the first
      // the free space, the others the ESC/P job's continued heading.
      std::map<std::string, int> seen;
      for (const PdfWord& w : text.words) ++seen[w.text];
      for (const std::string& name : FileNames(files)) {
        EXPECT_EQ(seen[name], 1) << name << " case: " << what;
      }
      const int labels = seen["DISK1"];
      ASSERT_GE(labels, 1) << "case: " << what;
      EXPECT_EQ(seen["FREE"], 1) << "case: " << what;
      EXPECT_EQ(seen["PAGE"], labels - 1) << "case: " << what;
      EXPECT_EQ(seen["0F"], labels - 1) << "case: " << what;
      for (int page = 2; page <= labels; ++page) {
        EXPECT_EQ(seen[std::to_string(page)], 1) << "PAGE " << page << " case: " << what;
      }
      // A label takes as many names as fit: only the last is not full.
      if (labels > 1) {
        const auto layout = render::FitLabel(sheet.shape.width_in, sheet.shape.height_in,
                                             sheet.shape.margin_in, files, 1233.0 / 2048);
        EXPECT_EQ(static_cast<std::size_t>(labels), layout.LabelsFor(files)) << "case: " << what;
        EXPECT_DOUBLE_EQ(layout.names_points, render::kNamesFloorPoints) << "case: " << what;
      }

      for (std::size_t i = 0; i < text.words.size(); ++i) {
        const PdfWord& w = text.words[i];
        EXPECT_GE(LabelOf(w, areas), 0)
            << w.text << " at " << w.x_min << "," << w.y_min << " case: " << what;
        const double size = std::min(w.x_max - w.x_min, w.y_max - w.y_min) / kBoxEm;
        if (w.text.size() >= 4) {
          EXPECT_GE(size, render::kNamesFloorPoints - 0.05) << w.text << " case: " << what;
        }
        for (std::size_t j = i + 1; j < text.words.size(); ++j) {
          EXPECT_FALSE(Overlap(w, text.words[j]))
              << w.text << " and " << text.words[j].text << " case: " << what;
        }
      }
      EXPECT_EQ(InkOutside(pdf, 1, areas, 100), 0) << "case: " << what;
    }
  }
}

TEST(FittedLabels, FirstAndCopiesPlaceTheLabelsOnAPartlyUsedSheet) {
  if (!HaveTemplates()) GTEST_SKIP() << "glabels-data is not installed";
  const render::SheetLayout sheet = Sheet("Avery 5196");  // 3 x 3 a sheet
  const std::vector<Box> areas = PrintAreas(sheet);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    // Each label of the run as its sheet (from 1) and position (from 0).
    std::vector<std::pair<int, int>> places;
  };
  const Case cases[] = {
      {"plain", {}, {{1, 0}, {1, 1}}},
      {"first 8", {"--first", "8"}, {{1, 7}, {1, 8}}},
      {"first 9, two copies", {"--first=9", "--copies=2"}, {{1, 8}, {2, 0}, {2, 1}, {2, 2}}},
  };
  TempDir dir;
  const std::string a = dir / "ALPHA.img";
  const std::string b = dir / "BRAVO.img";
  MakeDisk(dir, a, "", FileNames(12));
  MakeDisk(dir, b, "", FileNames(3));
  for (const Case& c : cases) {
    const std::string pdf = dir / "sheet.pdf";
    std::vector<std::string> args = {"--sheet", "Avery 5196", "--name-from",
                                     "file",    "-p",         "pdf:" + pdf};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(a);
    args.push_back(b);
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.status, kToolAllLabelled) << run.error << "case: " << c.name;
    std::vector<std::pair<int, int>> places;
    std::vector<std::string> order;
    for (const PdfWord& w : ReadPdfText(pdf).words) {
      if (w.text != "ALPHA" && w.text != "BRAVO") continue;
      places.emplace_back(w.page, LabelOf(w, areas));
      order.push_back(w.text);
    }
    EXPECT_EQ(places, c.places) << "case: " << c.name;
    // A job's copies come one after another, each whole.
    const std::size_t copies = c.places.size() / 2;
    for (std::size_t i = 0; i < order.size(); ++i) {
      EXPECT_EQ(order[i], i < copies ? "ALPHA" : "BRAVO") << i << " case: " << c.name;
    }
  }
  // The sheet has nine labels: a tenth is refused.
  const ToolRun run =
      RunTool({"--sheet", "Avery 5196", "--first", "10", "-p", "pdf:" + dir / "x.pdf", a});
  EXPECT_EQ(run.status, kToolUsage);
  EXPECT_NE(run.error.find("9 labels a sheet"), std::string::npos) << run.error;
}

TEST(FittedLabels, TheEscpFormIsKeptWhereItIsChosen) {
  if (!HaveTemplates()) GTEST_SKIP() << "glabels-data is not installed";
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool escp;
  };
  // The ESC/P form prints the free space on the name's line and five
  // names a row; a laid-out label gives the free space a line of its own.
  const Case cases[] = {
      {"4 x 1 7/16 in stock", {"--sheet", "OL725"}, true},
      {"4 x 1 1/2 in stock", {"--sheet", "Avery 5159"}, true},
      {"a page a label", {}, true},
      {"Avery 5196 asked for the ESC/P form", {"--sheet", "Avery 5196", "--layout=escp"}, true},
      {"Avery 5196", {"--sheet", "Avery 5196"}, false},
      {"a page a label laid out", {"--layout=fitted"}, false},
  };
  for (const Case& c : cases) {
    const std::string pdf = dir / "labels.pdf";
    std::vector<std::string> args = {"--name", kDiskName, "-p", "pdf:" + pdf};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(Disk(12));
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.status, kToolAllLabelled) << run.error << "case: " << c.name;
    const std::string layout = test_support::PdfText(pdf);
    const bool free_beside_name = layout.find("DISK1") != std::string::npos &&
                                  layout.find("FREE") != std::string::npos &&
                                  layout.find('\n', layout.find("DISK1")) > layout.find("FREE");
    const bool five_a_row =
        layout.find("FILE0001.COM") != std::string::npos &&
        layout.find('\n', layout.find("FILE0001.COM")) > layout.find("FILE0005.COM");
    EXPECT_EQ(free_beside_name && five_a_row, c.escp) << layout << "case: " << c.name;
  }
  // The same ESC/P form, on the stock it is made for, whether chosen or not.
  const std::string chosen = dir / "chosen.pdf";
  const std::string plain = dir / "plain.pdf";
  ASSERT_EQ(RunTool({"--sheet", "OL725", "--layout=escp", "--name", kDiskName, "-p",
                     "pdf:" + chosen, Disk(65)})
                .status,
            kToolAllLabelled);
  ASSERT_EQ(
      RunTool({"--sheet", "OL725", "--name", kDiskName, "-p", "pdf:" + plain, Disk(65)}).status,
      kToolAllLabelled);
  ASSERT_TRUE(test_support::Run("pdftoppm -r 100 -png " + test_support::Quote(chosen) + " " +
                                test_support::Quote(dir / "c") + " && pdftoppm -r 100 -png " +
                                test_support::Quote(plain) + " " + test_support::Quote(dir / "p")));
  EXPECT_EQ(test_support::ReadWholeFile(dir / "c-1.png"),
            test_support::ReadWholeFile(dir / "p-1.png"));
}

TEST(FittedLabels, CropMarksStandBesideTheLabelsAndOffThem) {
  if (!HaveTemplates()) GTEST_SKIP() << "glabels-data is not installed";
  TempDir dir;
  const render::SheetLayout sheet = Sheet("Avery 5196");
  // The whole labels, not only their print areas.
  std::vector<Box> labels;
  for (const auto& o : sheet.origins) {
    labels.push_back({o.x_in * kPt, o.y_in * kPt, (o.x_in + sheet.shape.width_in) * kPt,
                      (o.y_in + sheet.shape.height_in) * kPt});
  }
  for (const bool marks : {false, true}) {
    const std::string pdf = dir / (marks ? "marks.pdf" : "plain.pdf");
    std::vector<std::string> args = {"--sheet", "Avery 5196", "-p", "pdf:" + pdf, Disk(12)};
    if (marks) args.insert(args.begin(), "--crop-marks");
    ASSERT_EQ(RunTool(args).status, kToolAllLabelled);
    const int outside = InkOutside(pdf, 1, labels, 100);
    if (marks) {
      EXPECT_GT(outside, 0);
    } else {
      EXPECT_EQ(outside, 0);
    }
  }
}

TEST(FittedLabels, ListSheetsFindsDisketteLabelsAndSaysWhatEachGets) {
  if (!HaveTemplates()) GTEST_SKIP() << "glabels-data is not installed";
  struct Case {
    const char* word;
    std::vector<std::string> lines_with;  // text each of some line holds
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"diskette",
       {"Avery 5196 ", "Dymo 30258 ", "PEARL VM-5221 ", "Avery L7664 ", "Online Labels OL775 "},
       {"Avery 5160 "}},
      {"3.5", {"Avery 5196 ", "Dymo 30258 "}, {"Avery 5160 "}},
      {"5160", {"Avery 5160 "}, {"Avery 5196 "}},
      {"OL725", {"OL725 "}, {}},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool({"--list-sheets", c.word});
    ASSERT_EQ(run.status, kToolAllLabelled) << run.error << "case: " << c.word;
    for (const std::string& text : c.lines_with) {
      EXPECT_NE(run.output.find(text), std::string::npos) << text << "case: " << c.word;
    }
    for (const std::string& text : c.absent) {
      EXPECT_EQ(run.output.find(text), std::string::npos) << text << "case: " << c.word;
    }
  }
  const ToolRun listed = RunTool({"--list-sheets", "diskette"});
  auto line_of = [&](const std::string& name) {
    const std::size_t at = listed.output.find(name + " ");
    return at == std::string::npos ? ""
                                   : listed.output.substr(at, listed.output.find('\n', at) - at);
  };
  EXPECT_NE(line_of("Avery 5196").find("9 a sheet"), std::string::npos) << line_of("Avery 5196");
  EXPECT_NE(line_of("Avery 5196").find("laid out"), std::string::npos);
  EXPECT_NE(line_of("Avery 5196").find("2.75 x 2.75 in"), std::string::npos);
  EXPECT_NE(RunTool({"--list-sheets", "OL725"}).output.find("ESC/P form "), std::string::npos);

  const ToolRun json = RunTool({"--list-sheets", "--json", "5196"});
  ASSERT_EQ(json.status, kToolAllLabelled) << json.error;
  EXPECT_EQ(json.output.front(), '[');
  EXPECT_NE(json.output.find("\"name\": \"Avery 5196\""), std::string::npos) << json.output;
  EXPECT_NE(json.output.find("\"labels_per_sheet\": 9, \"laid_out\": true"), std::string::npos)
      << json.output;
  // Nothing found is an empty list for a script, not an error.
  EXPECT_EQ(RunTool({"--list-sheets", "--json", "no such stock"}).output, "[]\n");
}

}  // namespace
}  // namespace quentaro::bulk
