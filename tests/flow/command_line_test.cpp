/*
 * Feeds argument lists, without the program name, to ParseCommandLine and checks that it yields
 * either filled options or an error text with the reason. Accepted forms and refused combinations
 * stand in tables, one row a case. The last test covers PrintedSummary, which makes a closing line
 * out of a label count and a printer target. Some paths are looked up on the real file system, so
 * the tests need a Unix machine with /tmp and /dev/null.
 */
#include "flow/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace quentaro::flow {
namespace {

TEST(CommandLine, FormsAndDefaults) {
  const ParseResult none = ParseCommandLine({});
  ASSERT_TRUE(none.options);
  EXPECT_EQ(none.options->drive_a, ".");
  EXPECT_FALSE(none.options->drive_b);
  EXPECT_EQ(none.options->printer, kDefaultPrinter);

  // Mixes the ways to give a value: as the next word, after an equals sign, and joined to a short
  // option. The two sources have to exist, because a missing drive source is refused.
  const ParseResult all =
      ParseCommandLine({"-a", "/tmp", "--drive-b=/", "-pout.prn", "--mono", "--no-mouse"});
  ASSERT_TRUE(all.options) << all.error;
  EXPECT_EQ(all.options->drive_a, "/tmp");
  EXPECT_EQ(all.options->drive_b, "/");
  EXPECT_EQ(all.options->printer, "out.prn");
  EXPECT_TRUE(all.options->mono);
  EXPECT_TRUE(all.options->no_mouse);
  // A bare "cups:" is a full target, the default destination, unlike the empty target refused
  // further down.
  EXPECT_TRUE(ParseCommandLine({"--printer", "cups:"}).options);
  const ParseResult sheet = ParseCommandLine({"--sheet=OL725", "--outlines", "-p", "pdf:a.pdf"});
  ASSERT_TRUE(sheet.options) << sheet.error;
  EXPECT_EQ(sheet.options->sheet, "OL725");
  EXPECT_TRUE(sheet.options->outlines);
  // Without --layout the choice stays at kAuto, even when a sheet is named.
  EXPECT_EQ(sheet.options->layout, LabelLayout::kAuto);

  // The last row names no layout, so it expects kAuto; its point is that "./-" parses, while a
  // plain "-" is refused as standard output.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    LabelLayout layout;
  };
  // clang-format off
  const Case layouts[] = {
      {"escp",                {"--sheet=Avery 5196", "--layout=escp", "-p", "pdf:a.pdf"},  LabelLayout::kEscp},
      {"fitted, apart",       {"--sheet=OL725", "--layout", "fitted", "-p", "pdf:a.pdf"},  LabelLayout::kFitted},
      {"escp on a queue",     {"--sheet=OL725", "--layout=escp", "-p", "cups:Q"},          LabelLayout::kEscp},
      {"fitted on a queue",   {"--sheet=OL725", "--layout=fitted", "-p", "cups:Q"},        LabelLayout::kFitted},
      {"a file named -",      {"-p", "./-"},                                               LabelLayout::kAuto},
  };
  // clang-format on
  for (const Case& c : layouts) {
    const ParseResult r = ParseCommandLine(c.args);
    ASSERT_TRUE(r.options) << r.error << " case: " << c.name;
    EXPECT_EQ(r.options->layout, c.layout) << "case: " << c.name;
  }
}

TEST(CommandLine, RejectsWithAReason) {
  // Only a part of the message is compared, so the wording around it may change, but the option or
  // value at fault has to stay in it.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* reason_part;
  } cases[] = {
      {"unknown option", {"--colour"}, "unknown option '--colour'"},
      {"an operand", {"-a", "/tmp", "extra"}, "unexpected argument 'extra'"},
      {"a lone dash", {"-"}, "unexpected argument '-'"},
      {"missing value", {"-p"}, "needs a TARGET"},
      {"empty target", {"--printer="}, "empty"},
      {"missing source", {"-a", "/no/such/place"}, "drive A: '/no/such/place'"},
      {"source of the wrong kind", {"-b", "/dev/null"}, "neither a folder"},
      {"a sheet without a PDF", {"--sheet", "Avery 5159", "-p", "x.prn"}, "pdf:FILE"},
      {"outlines without a sheet", {"--outlines"}, "needs --sheet"},
      {"a sheet without a name", {"--sheet="}, "needs a TEMPLATE"},
      {"standard output", {"-p", "-"}, "- is standard output, the terminal quentaro draws on"},
      {"standard output, joined", {"-p-"}, "(write ./- for a file named -)"},
      {"outlines on a queue", {"--sheet=OL725", "--outlines", "-p", "cups:Q"}, "pdf:FILE sheet"},
      {"a layout without a sheet", {"--layout=fitted", "-p", "pdf:a.pdf"}, "needs one"},
      {"an unknown layout", {"--sheet=OL725", "--layout=square"}, "takes escp or fitted"},
      {"a layout without a value", {"--sheet=OL725", "--layout"}, "takes escp or fitted"},
  };
  for (const Case& c : cases) {
    const ParseResult r = ParseCommandLine(c.args);
    EXPECT_FALSE(r.options) << "case: " << c.name;
    EXPECT_NE(r.error.find(c.reason_part), std::string::npos)
        << "case: " << c.name << ": " << r.error;
  }
}

// The source /no/such would be refused in a normal run. Getting options back shows that a request
// for help wins over the check of the drives, even with the bad source after it.
TEST(CommandLine, HelpAndVersionSkipTheChecks) {
  EXPECT_TRUE(ParseCommandLine({"--help", "-a", "/no/such"}).options->help);
  EXPECT_TRUE(ParseCommandLine({"-V"}).options->version);
  EXPECT_NE(UsageText().find("--drive-a=SOURCE"), std::string::npos);
}

}  // namespace
}  // namespace quentaro::flow

namespace quentaro::flow {
namespace {

// The target's prefix picks the wording: "pdf:" is cut off, "png:" adds the note on numbered
// files, "cups:" names a queue or the default destination, and a plain path is shown as it is. A
// count of 1 takes the singular, and 0 gives no line.
TEST(CommandLine, PrintedSummarySaysHowManyLabelsWentWhere) {
  struct Case {
    int labels;
    const char* printer;
    const char* line;  // nullptr: no line
  };
  // clang-format off
  const Case cases[] = {
      {0, "pdf:labels.pdf",  nullptr},
      {1, "pdf:labels.pdf",  "quentaro: 1 label printed to labels.pdf"},
      {3, "pdf:labels.pdf",  "quentaro: 3 labels printed to labels.pdf"},
      {2, "png:out/l.png",   "quentaro: 2 labels printed to out/l.png (a numbered file a label)"},
      {4, "labels.prn",      "quentaro: 4 labels printed to labels.prn"},
      {1, "/dev/usb/lp0",    "quentaro: 1 label printed to /dev/usb/lp0"},
      {2, "cups:Epson",      "quentaro: 2 labels printed to the CUPS queue Epson"},
      {2, "cups:",           "quentaro: 2 labels printed to the default CUPS destination"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::optional<std::string> line = PrintedSummary(c.labels, c.printer);
    if (c.line == nullptr) {
      EXPECT_FALSE(line) << "case: " << c.printer;
    } else {
      // An empty optional compares unequal to the text, so a missing line fails here without being
      // dereferenced.
      EXPECT_EQ(line, c.line) << "case: " << c.printer;
    }
  }
  // A FIFO (or a device) took the images themselves, not numbered files.
  char folder[] = "/tmp/quentaro-summary-XXXXXX";
  // mkdtemp writes the unique name over the X's, so the template has to be a writable array.
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/images";
  // The FIFO must exist before the call, as the same "png:" prefix gives the numbered-file note
  // for an ordinary path.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(PrintedSummary(2, "png:" + fifo), "quentaro: 2 labels printed to " + fifo);
  ::unlink(fifo.c_str());
  ::rmdir(folder);
}

}  // namespace
}  // namespace quentaro::flow
