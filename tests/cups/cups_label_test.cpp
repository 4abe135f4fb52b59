// quentaro-label's cups: targets against a scheduler of the test's own: a
// raw queue gets the ESC/P stream byte for byte, queues with a driver the
// labels rendered as a PDF on the media that matches them, their ink inside
// the area the driver can print, and every failure names its cause.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bulk/bulk_test_support.h"
#include "cups/throwaway_cupsd.h"

namespace quentaro::bulk {
namespace {

using test_support::ThrowawayCupsd;

// The test PPD's label stock: the label's own 4 x 1.5 in with a margin that
// the ESC/P label's first line (at the top edge) does not keep.
const ThrowawayCupsd::PpdSize kLabelStock{"Label4x15", 288, 108, 9, 6, 279, 102};
const ThrowawayCupsd::PpdSize kLetter{"Letter", 612, 792, 18, 36, 594, 774};
const ThrowawayCupsd::PpdSize kA4{"A4", 595, 842, 18, 18, 577, 824};
// A label printer's 54 x 70 mm label (Dymo 30258), with the few points at
// each edge such a printer's driver keeps clear.
const ThrowawayCupsd::PpdSize kDisketteLabel{"w153h198", 153.07, 198.43, 5, 8, 148, 190};

class CupsLabelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cupsd_ = new ThrowawayCupsd();
    if (!cupsd_->running()) return;
    bool ok = cupsd_->AddQueue("raw");
    ok = ok &&
         cupsd_->AddDriverQueue("pdf", cupsd_->WritePdfPpd("pdf", {kLetter, kLabelStock}, false));
    ok = ok && cupsd_->AddDriverQueue("a4", cupsd_->WritePdfPpd("a4", {kA4}, false));
    ok = ok && cupsd_->AddDriverQueue("custom", cupsd_->WritePdfPpd("custom", {kA4}, true));
    ok = ok && cupsd_->AddDriverQueue("gate", cupsd_->WritePdfPpd("gate", {kLabelStock}, false));
    ok = ok && cupsd_->AddDriverQueue("roll", cupsd_->WritePdfPpd("roll", {kDisketteLabel}, false));
    if (!ok) ADD_FAILURE() << "lpadmin could not add the queues";
    const auto dymo = cupsd_->DymoPpd("lw450");
    if (!dymo.empty() && !cupsd_->AddDriverQueue("dymo", dymo)) {
      ADD_FAILURE() << "lpadmin could not add the Dymo queue";
    }
  }
  static void TearDownTestSuite() {
    delete cupsd_;
    cupsd_ = nullptr;
  }
  void SetUp() override {
    if (!cupsd_->running()) {
      if (test_support::CupsRequired()) FAIL() << "no CUPS scheduler: " << cupsd_->error();
      GTEST_SKIP() << "no CUPS scheduler: " << cupsd_->error();
    }
    MakeDisk(dir_, image_, "GAMES", {"AUTOEXEC.BAT", "GO.BAT", "COMMAND.COM", "README.TXT"});
  }

  // The one job file a run added to queue.
  std::string NewJob(const std::string& queue, std::size_t before) {
    EXPECT_TRUE(ThrowawayCupsd::WaitFor([&] { return cupsd_->JobFiles(queue).size() > before; }))
        << "no job reached the backend of " << queue;
    const auto files = cupsd_->JobFiles(queue);
    if (files.size() != before + 1) return "";
    return ThrowawayCupsd::ReadFile(files.back());
  }

  // The bytes quentaro-label sends to a printer: what a file target gets.
  std::string EscpStream() {
    const std::string file = dir_ / "labels.prn";
    std::filesystem::remove(file);
    const ToolRun run = RunTool({"-p", file, image_});
    EXPECT_EQ(run.status, 0) << run.error;
    return ThrowawayCupsd::ReadFile(file);
  }

  static ThrowawayCupsd* cupsd_;
  TempDir dir_{"cups-label"};
  std::string image_ = dir_ / "games.img";
};

ThrowawayCupsd* CupsLabelTest::cupsd_ = nullptr;

TEST_F(CupsLabelTest, RawQueueGetsTheEscpStreamAndADriverQueueAPdfUnlessForced) {
  const std::string escp = EscpStream();
  ASSERT_NE(escp.find("GAMES"), std::string::npos);
  struct Case {
    const char* name;
    std::string queue;
    std::vector<std::string> extra;
    bool pdf;
  };
  const Case cases[] = {
      {"raw queue", "raw", {}, false},
      {"driver queue forced raw", "pdf", {"--cups-form=raw"}, false},
      {"driver queue", "pdf", {}, true},
      {"raw queue forced rendered", "raw", {"--cups-form", "rendered"}, true},
  };
  for (const Case& c : cases) {
    const auto before = cupsd_->JobFiles(c.queue).size();
    std::vector<std::string> args = {"-p", "cups:" + c.queue};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(image_);
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.error << "case: " << c.name;
    const std::string job = NewJob(c.queue, before);
    if (!c.pdf) {
      EXPECT_EQ(job, escp) << "case: " << c.name;
      continue;
    }
    ASSERT_TRUE(job.starts_with("%PDF-")) << "case: " << c.name;
    const std::string pdf = dir_ / "job.pdf";
    std::ofstream(pdf, std::ios::binary) << job;
    const PdfText text = ReadPdfText(pdf);
    ASSERT_EQ(text.page_sizes.size(), 1u) << "case: " << c.name;
    // The label's own size: the driver's size of it, or as it is.
    EXPECT_NEAR(text.page_sizes[0].first, 288, 0.5) << "case: " << c.name;
    EXPECT_NEAR(text.page_sizes[0].second, 108, 0.5) << "case: " << c.name;
    bool name_seen = false;
    for (const PdfWord& w : text.words) name_seen = name_seen || w.text.find("GAMES") == 0;
    EXPECT_TRUE(name_seen) << "case: " << c.name;
  }
}

// Every dark pixel of the PDF's first page, drawn by poppler at 288 dpi,
// lies inside the box (points from the top left), and there is ink.
void ExpectInkInside(const std::string& pdf, double left, double top, double right, double bottom,
                     const std::string& name) {
  constexpr int kDpi = 288;
  constexpr double kScale = kDpi / 72.0;
  const std::string pgm = pdf + ".pgm";
  ASSERT_TRUE(test_support::Run("pdftoppm -r " + std::to_string(kDpi) +
                                " -gray -singlefile -f 1 -l 1 " + Quote(pdf) + " " + Quote(pdf)))
      << "case: " << name;
  std::ifstream in(pgm, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  in.get();
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height);
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  ASSERT_EQ(magic, "P5") << "case: " << name;
  int inked = 0, outside = 0;
  std::string first_outside;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (pixels[static_cast<std::size_t>(y) * width + x] >= 128) continue;
      ++inked;
      // A pixel is inside when it overlaps the box (one pixel of rounding).
      const bool inside = x + 1 >= left * kScale && y + 1 >= top * kScale && x <= right * kScale &&
                          y <= bottom * kScale;
      if (!inside && outside++ == 0) {
        first_outside = std::to_string(x / kScale) + ", " + std::to_string(y / kScale) + " pt";
      }
    }
  }
  EXPECT_GT(inked, 100) << "case: " << name;
  EXPECT_EQ(outside, 0) << "ink outside the imageable area, first at " << first_outside
                        << " case: " << name;
}

TEST_F(CupsLabelTest, RenderedLabelsGoOnTheMatchingMediaInsideItsImageableArea) {
  struct Case {
    const char* name;
    std::string queue;
    std::vector<std::string> extra;
    double width, length;             // the page
    double left, top, right, bottom;  // the imageable area, from the top left
  };
  const Case cases[] = {
      // 6 pt kept at the top: the first line moves down, the label shrinks.
      {"label stock", "pdf", {}, 288, 108, 9, 6, 279, 102},
      {"sheet on Letter", "pdf", {"--sheet", "Avery 5159"}, 612, 792, 18, 18, 594, 756},
      // No A4 size is near the label: a custom one of it, clear of the
      // driver's margins (HWMargins 9 and its A4 margins of 18).
      {"custom size", "custom", {}, 288, 108, 18, 18, 270, 90},
  };
  for (const Case& c : cases) {
    const auto before = cupsd_->JobFiles(c.queue).size();
    std::vector<std::string> args = {"-p", "cups:" + c.queue};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(image_);
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.error << "case: " << c.name;
    const std::string job = NewJob(c.queue, before);
    const std::string pdf = dir_ / "job.pdf";
    std::ofstream(pdf, std::ios::binary) << job;
    const PdfText text = ReadPdfText(pdf);
    ASSERT_EQ(text.page_sizes.size(), 1u) << "case: " << c.name;
    EXPECT_NEAR(text.page_sizes[0].first, c.width, 0.5) << "case: " << c.name;
    EXPECT_NEAR(text.page_sizes[0].second, c.length, 0.5) << "case: " << c.name;
    ExpectInkInside(pdf, c.left, c.top, c.right, c.bottom, c.name);
  }
}

// The stretch a run of words covers, in one direction.
struct Span {
  double low = 1e9, high = -1e9;
  void Add(double from, double to) {
    low = std::min(low, from);
    high = std::max(high, to);
  }
  double Length() const { return high - low; }
};

// A 54 x 70 mm label is laid out for its shape on a queue's page as on a
// pdf: sheet: the name across the label, every file name at a readable
// size, all inside what the driver can print; the ESC/P form (53 %) where
// it is asked for; a raw queue's bytes stay the ESC/P stream whatever the
// layout.
TEST_F(CupsLabelTest, ALabelPrintersQueueGetsTheLabelLaidOutForItsShape) {
  std::vector<std::string> names;
  for (int i = 10; i < 22; ++i) names.push_back("PROGRA" + std::to_string(i) + ".EXE");
  const TempDir twelve("cups-twelve");
  const std::string image = twelve / "twelve.img";
  MakeDisk(twelve, image, "UTILITIES", names);
  const std::string file = dir_ / "twelve.prn";
  ASSERT_EQ(RunTool({"-p", file, image}).status, 0);
  const std::string escp = ThrowawayCupsd::ReadFile(file);
  ASSERT_NE(escp.find("PROGRA21.EXE"), std::string::npos);

  // The imageable area from the page's top left.
  const double left = kDisketteLabel.left, right = kDisketteLabel.right;
  const double top = kDisketteLabel.length - kDisketteLabel.top;
  const double bottom = kDisketteLabel.length - kDisketteLabel.bottom;
  struct Case {
    const char* name;
    std::string queue;
    std::vector<std::string> extra;
    bool fitted;  // false: the ESC/P form, scaled down; raw queue: the stream
  };
  const Case cases[] = {
      {"auto", "roll", {}, true},
      {"fitted", "roll", {"--layout=fitted"}, true},
      {"escp", "roll", {"--layout", "escp"}, false},
      {"raw queue, fitted", "raw", {"--layout=fitted"}, false},
  };
  for (const Case& c : cases) {
    const auto before = cupsd_->JobFiles(c.queue).size();
    std::vector<std::string> args = {"-p", "cups:" + c.queue, "--sheet", "Dymo 30258"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(image);
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.error << "case: " << c.name;
    const std::string job = NewJob(c.queue, before);
    if (c.queue == "raw") {
      EXPECT_EQ(job, escp) << "case: " << c.name;
      continue;
    }
    ASSERT_TRUE(job.starts_with("%PDF-")) << "case: " << c.name;
    const std::string pdf = dir_ / "roll.pdf";
    std::ofstream(pdf, std::ios::binary) << job;
    const PdfText text = ReadPdfText(pdf);
    ASSERT_EQ(text.page_sizes.size(), 1u) << "case: " << c.name;
    EXPECT_NEAR(text.page_sizes[0].first, kDisketteLabel.width, 0.5) << "case: " << c.name;
    EXPECT_NEAR(text.page_sizes[0].second, kDisketteLabel.length, 0.5) << "case: " << c.name;
    ExpectInkInside(pdf, left, top, right, bottom, c.name);
    // Every file name once, inside the area; the print's height and the
    // width the words span tell the layouts apart.
    double shortest = 1e9;
    Span across, along;
    for (const std::string& name : names) {
      int seen = 0;
      for (const PdfWord& w : text.words) {
        if (w.text != name) continue;
        ++seen;
        EXPECT_GE(w.x_min, left - 0.5) << name << " case: " << c.name;
        EXPECT_LE(w.x_max, right + 0.5) << name << " case: " << c.name;
        EXPECT_GE(w.y_min, top - 0.5) << name << " case: " << c.name;
        EXPECT_LE(w.y_max, bottom + 0.5) << name << " case: " << c.name;
        shortest = std::min(shortest, w.y_max - w.y_min);
      }
      EXPECT_EQ(seen, 1) << name << " case: " << c.name;
    }
    for (const PdfWord& w : text.words) {
      across.Add(w.x_min, w.x_max);
      along.Add(w.y_min, w.y_max);
    }
    // pdftotext's box of a word is 1.164 em of DejaVu Sans Mono high: the
    // fitted names at 6 pt or more, the ESC/P form's condensed names at
    // 53 % far smaller.
    constexpr double kFloorBox = 6 * 1.164;
    if (c.fitted) {
      EXPECT_GE(shortest, kFloorBox - 0.05) << "case: " << c.name;
      // Edge to edge inside the label's margin of 1/8 in: across the label,
      // or along it where the names are turned to run up it.
      constexpr double kMargin = 9;
      EXPECT_TRUE(across.Length() > kDisketteLabel.width - 2 * kMargin - 12 ||
                  along.Length() > kDisketteLabel.length - 2 * kMargin - 12)
          << across.Length() << " x " << along.Length() << " pt case: " << c.name;
      bool disk_name = false;
      for (const PdfWord& w : text.words) disk_name = disk_name || w.text == "UTILITIES";
      EXPECT_TRUE(disk_name) << "case: " << c.name;
    } else {
      EXPECT_LT(shortest, kFloorBox * 0.7) << "case: " << c.name;
    }
  }
}

TEST_F(CupsLabelTest, DymoLabelWriterPrintsTheDisketteLabelSheet) {
  if (cupsd_->DymoPpd("lw450").empty()) {
    if (test_support::CupsRequired()) FAIL() << "printer-driver-dymo is not installed";
    GTEST_SKIP() << "printer-driver-dymo is not installed";
  }
  const auto before = cupsd_->JobFiles("dymo").size();
  const ToolRun run = RunTool({"-p", "cups:dymo", "--sheet", "Dymo 30258", image_});
  ASSERT_EQ(run.status, 0) << run.error;
  // The driver's raster output for the LabelWriter: not the ESC/P stream.
  const std::string job = NewJob("dymo", before);
  EXPECT_GT(job.size(), 100u);
  EXPECT_EQ(job.find("GAMES"), std::string::npos);
  // The job asked for the driver's 30258 diskette label.
  cups_job_t* jobs = nullptr;
  const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "dymo", 0, CUPS_WHICHJOBS_ALL);
  int newest = 0;
  for (int i = 0; i < n; ++i) newest = std::max(newest, jobs[i].id);
  cupsFreeJobs(n, jobs);
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               "ipp://localhost/printers/dymo");
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", newest);
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/");
  ipp_attribute_t* media = ippFindAttribute(response, "media", IPP_TAG_ZERO);
  const std::string name = media ? ippGetString(media, 0, nullptr) : "";
  ippDelete(response);
  EXPECT_NE(name.find("54"), std::string::npos) << name;
  EXPECT_NE(name.find("69.85"), std::string::npos) << name;
}

TEST_F(CupsLabelTest, EachFailureNamesItsCause) {
  struct Case {
    const char* name;
    std::string queue;
    std::vector<std::string> before;  // lp tools run first
    std::vector<std::string> after;   // and after
    const char* server;               // CUPS_SERVER, or null for the test's own
    int status;
    std::vector<std::string> words;  // in the messages
  };
  const Case cases[] = {
      {"no such queue",
       "nosuch",
       {},
       {},
       nullptr,
       2,
       {"printer 'cups:nosuch'", "nosuch does not exist", "lpstat -e"}},
      {"no scheduler",
       "gate",
       {},
       {},
       "/tmp/quentaro-no-such-cupsd.sock",
       1,
       {"cannot be reached", "was not ready"}},
      {"stopped",
       "gate",
       {"/usr/sbin/cupsdisable -r 'out of labels' gate"},
       {"/usr/sbin/cupsenable gate"},
       nullptr,
       1,
       {"gate is stopped", "out of labels", "was not ready"}},
      {"rejecting",
       "gate",
       {"/usr/sbin/cupsreject -r 'closed for repair' gate"},
       {"/usr/sbin/cupsaccept gate"},
       nullptr,
       1,
       {"not accepting jobs", "closed for repair"}},
      {"no media of the label",
       "a4",
       {},
       {},
       nullptr,
       1,
       {"101.6 x 38.1 mm", "takes no custom size", "209.9 x 297 mm", "failed"}},
  };
  const std::string server = std::getenv("CUPS_SERVER");
  for (const Case& c : cases) {
    for (const auto& command : c.before) {
      ASSERT_TRUE(test_support::Run(command)) << command << " case: " << c.name;
    }
    // libcups keeps the server it was first told of for the process.
    if (c.server != nullptr) cupsSetServer(c.server);
    const ToolRun run = RunTool({"-p", "cups:" + c.queue, image_});
    cupsSetServer(server.c_str());
    for (const auto& command : c.after) {
      ASSERT_TRUE(test_support::Run(command)) << command << " case: " << c.name;
    }
    EXPECT_EQ(run.status, c.status) << run.error << "case: " << c.name;
    for (const std::string& word : c.words) {
      EXPECT_NE(run.error.find(word), std::string::npos)
          << "'" << word << "' not in: " << run.error << "case: " << c.name;
    }
  }
}

}  // namespace
}  // namespace quentaro::bulk
