// quentaro-render's command line: conversions, usage errors and exit codes.

#include "render/render_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "escp/label_stream_fixture.h"
#include "render/render_test_support.h"

namespace quentaro::test_support {
namespace {

// What one run of the tool left behind: RunTool fills it, and the tests check the status first and
// print the error text when a check fails.
struct ToolRun {
  int status;
  std::string output;
  std::string error;
};

// Calls the tool's entry point inside the test process, with string streams in place of standard
// input, output and error. Only IN and OUT operands that name files touch the disk. The input may
// hold NUL bytes, since it travels as a std::string and not as a C string.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const int status = render::RunRenderTool(args, in, out, err);
  return {status, out.str(), err.str()};
}

// The stream's bytes as a string, so that they can go to WriteFile or to RunTool's input. The 720
// given here is the number the PDF test looks for after "FREE : ".
std::string LabelStreamText(int names) {
  const auto bytes = LabelJobStream(LabelFileNames(names), "TOOL TEST LABEL", 720);
  return std::string(bytes.begin(), bytes.end());
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the tool opens it. An existing file is replaced.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(RenderToolTest, ConvertsStreamsToEachFormat) {
  TempDir folder;
  const std::string in = folder / "job.prn";
  // A label takes 65 names, so 66 give a job of two forms, the second with a single name.
  WriteFile(in, LabelStreamText(66));

  // A file to PDF, the format taken from the extension.
  ToolRun run = RunTool({in, folder / "job.pdf"});
  // An ASSERT, because the checks after it read the file that a failed run would not have made.
  ASSERT_EQ(run.status, render::kToolOk) << run.error;
  EXPECT_EQ(PdfInfo(folder / "job.pdf", "Pages"), "2");
  EXPECT_NE(PdfText(folder / "job.pdf").find("FREE : 720"), std::string::npos);

  // Standard input, on either printer: ESC A 40 is 40/72 inch on 9 pins,
  // 40/60 inch on 24, so four lines take two or three 1-inch forms.
  const std::string lines =
      "\x1b"
      "C" +
      std::string(1, '\0') +
      "\x01\x1b"
      "A\x28"
      "A\nA\nA\nA";
  // With forms 1 inch long the four lines start at 0, 0.56, 1.11 and 1.67 inch on 9 pins, two on
  // each of two forms. On 24 pins they start at 0, 0.67, 1.33 and 2 inch, and the last one opens a
  // third form.
  run = RunTool({"-", folder / "pins9.pdf"}, lines);
  ASSERT_EQ(run.status, render::kToolOk) << run.error;
  EXPECT_EQ(PdfInfo(folder / "pins9.pdf", "Pages"), "2");
  run = RunTool({"--pins=24", "-", folder / "pins24.pdf"}, lines);
  ASSERT_EQ(run.status, render::kToolOk) << run.error;
  EXPECT_EQ(PdfInfo(folder / "pins24.pdf", "Pages"), "3");
  // In points, 72 to the inch: 4 inches wide and the 1 inch long that ESC C set.
  EXPECT_EQ(PdfInfo(folder / "pins24.pdf", "Page size"), "288 x 72 pts");

  // PNG at a chosen resolution, one file a form.
  run = RunTool({"--format", "png", "--dpi", "150", in, folder / "job.img"});
  // The extension .img names no format, so --format decides; the form's number goes in before the
  // extension.
  ASSERT_EQ(run.status, render::kToolOk) << run.error;
  const auto size = ReadPngSize(folder / "job-2.img");
  ASSERT_TRUE(size.has_value());
  // 4 x 1.5 inches at 150 dots an inch: 600 by 225 pixels.
  EXPECT_EQ(size->width, 600u);
  EXPECT_EQ(size->height, 225u);

  run = RunTool({in, folder / "job.svg"});
  ASSERT_EQ(run.status, render::kToolOk) << run.error;
  EXPECT_TRUE(ReadWholeFile(folder / "job-1.svg").starts_with("<?xml"));
  EXPECT_TRUE(ReadWholeFile(folder / "job-2.svg").starts_with("<?xml"));

  // The whole folder is compared, so an unnumbered job.img or a leftover temporary file would fail
  // here too.
  EXPECT_EQ(folder.Names(),
            (std::vector<std::string>{"job-1.img", "job-1.svg", "job-2.img", "job-2.svg", "job.pdf",
                                      "job.prn", "pins24.pdf", "pins9.pdf"}));
}

// A few bytes that would make pages without end: a form of one line, a line
// spacing of 255/72 inch (21 forms a line feed), then line feeds; or form
// feeds alone. The run stops at the limit of labels (forms), under its name
// or the older --max-pages, and the labels before it make a whole document.
TEST(RenderToolTest, LabelsStopAtTheLimitAndTheDocumentStaysWhole) {
  TempDir folder;
  // Without a limit the 10240 line feeds would make some 215,000 forms (21 each). The literal is
  // split before C and A because both are hex digits and would otherwise be read as part of the
  // \x1b escape.
  const std::string one_line_form = std::string(
                                        "\x1b"
                                        "C\x01\x1b"
                                        "A\xff") +
                                    std::string(10240, '\n');
  const std::string form_feeds(100000, '\f');
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> options;
    std::string out;
    // Serves both as the limit the message must quote and as the count of pages or files that must
    // exist.
    int pages;
  };
  // clang-format off
  const Case cases[] = {
      {"10 KB of line feeds, no limit given", one_line_form, {},                        "lf.pdf",  10000},
      {"100,000 form feeds, --max-labels 40", form_feeds,    {"--max-labels", "40"},    "ff.pdf",  40},
      {"--max-pages, the older name",         form_feeds,    {"--max-pages=41"},        "fp.pdf",  41},
      {"as PNG, --max-labels 3",              form_feeds,    {"--max-labels=3", "-f", "png", "--dpi", "20"},
                                                                                        "ff.png",  3},
  };
  // clang-format on
  for (const auto& c : cases) {
    const std::string in = folder / "in.prn";
    WriteFile(in, c.stream);
    std::vector<std::string> args = c.options;
    args.push_back(in);
    args.push_back(folder / c.out);
    const ToolRun run = RunTool(args);
    // Reaching the limit counts as a failure even though a readable document is left, so the exit
    // code tells a shortened job from a complete one.
    EXPECT_EQ(run.status, render::kToolFailed) << "case: " << c.name;
    EXPECT_NE(run.error.find("stopped at the limit of " + std::to_string(c.pages) + " labels"),
              std::string::npos)
        << run.error << "case: " << c.name;
    // The message speaks of labels even when the limit came in as --max-pages.
    EXPECT_EQ(run.error.find("pages"), std::string::npos) << run.error << "case: " << c.name;
    EXPECT_EQ(run.error.find("paper"), std::string::npos) << run.error << "case: " << c.name;
    if (c.out.ends_with(".pdf")) {
      EXPECT_EQ(PdfInfo(folder / c.out, "Pages"), std::to_string(c.pages)) << "case: " << c.name;
    } else {
      for (int n = 1; n <= c.pages; ++n) {
        // Reads the signature and the header's size, so an empty or foreign file does not pass as
        // a page.
        EXPECT_TRUE(ReadPngSize(folder / ("ff-" + std::to_string(n) + ".png")))
            << "case: " << c.name;
      }
      // With a limit of 3, ff-1.png to ff-3.png exist and ff-4.png must not.
      EXPECT_FALSE(std::filesystem::exists(folder / ("ff-" + std::to_string(c.pages + 1) + ".png")))
          << "case: " << c.name;
    }
  }
}

TEST(RenderToolTest, WrongCommandLinesAndFailures) {
  TempDir folder;
  const std::string in = folder / "job.prn";
  WriteFile(in, LabelStreamText(1));
  // ESC @ alone resets the printer and prints no form: a readable input that still yields no
  // document.
  WriteFile(folder / "reset.prn", "\x1b@");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // 2 for a command line that is wrong in itself, 1 for a well-formed one whose work fails.
    int status;
    const char* message;  // part of what stderr says
  };
  // clang-format off
  const Case cases[] = {
      {"no operands",        {},                                         2, "expects IN and OUT"},
      {"one operand",        {in},                                       2, "expects IN and OUT"},
      {"three operands",     {in, "a.pdf", "b.pdf"},                     2, "unexpected argument 'b.pdf'"},
      {"unknown option",     {"--colour", in, folder / "x.pdf"},         2, "unknown option '--colour'"},
      {"unknown format",     {"--format=bmp", in, folder / "x.pdf"},     2, "unknown format 'bmp'"},
      {"format without value", {in, folder / "x.pdf", "-f"},             2, "needs a value"},
      {"pins not 9 or 24",   {"--pins", "12", in, folder / "x.pdf"},     2, "--pins takes 9 or 24"},
      {"dpi too low",        {"--dpi=5", in, folder / "x.png"},          2, "--dpi takes a whole number"},
      {"dpi not a number",   {"--dpi", "300dpi", in, folder / "x.png"},  2, "--dpi takes a whole number"},
      {"max-labels not whole", {"--max-labels=0", in, folder / "x.pdf"}, 2, "--max-labels takes a whole number"},
      {"max-pages not whole", {"--max-pages=x", in, folder / "x.pdf"},   2, "--max-pages takes a whole number"},
      {"missing input",      {folder / "none.prn", folder / "x.pdf"},    1, "cannot read"},
      {"nothing printed",    {folder / "reset.prn", folder / "x.pdf"},   1, "prints nothing"},
      {"unwritable output",  {in, folder / "gone/x.pdf"},                1, "cannot write"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, c.status) << "case: " << c.name;
    EXPECT_NE(run.error.find(c.message), std::string::npos) << run.error << "case: " << c.name;
  }
  // Nothing was written by any of them.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"job.prn", "reset.prn"}));

  // Help that was asked for is a success and goes to standard output, with nothing on standard
  // error.
  const ToolRun help = RunTool({"--help"});
  EXPECT_EQ(help.status, render::kToolOk);
  EXPECT_TRUE(help.output.starts_with("Usage: quentaro-render"));
  EXPECT_TRUE(help.error.empty());
}

// A plain blocking open of a FIFO for writing waits until a reader comes, so a tool that opened it
// that way would hang this test instead of failing it.
TEST(RenderToolTest, AFifoNobodyReadsIsSaidSo) {
  TempDir folder;
  const std::string in = folder / "job.prn";
  WriteFile(in, LabelStreamText(1));
  const std::string fifo = folder / "doc";
  // Without the FIFO in place the tool would meet no file of that name, and the runs below would
  // test something else.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The name "doc" has no extension, so the format has to be given. The one-form job keeps OUT's
  // name as it stands, without a number, for PNG and SVG too, which is why one message fits all
  // three.
  for (const char* format : {"pdf", "png", "svg"}) {
    const ToolRun run = RunTool({"--format", format, in, fifo});
    EXPECT_EQ(run.status, render::kToolFailed) << format;
    EXPECT_NE(run.error.find("cannot write " + fifo + ": open: nobody reads the FIFO"),
              std::string::npos)
        << format << ": " << run.error;
  }
}

}  // namespace
}  // namespace quentaro::test_support
