#include "flow/command_line.h"

#include <gtest/gtest.h>

namespace quentaro::flow {
namespace {

TEST(CommandLine, FormsAndDefaults) {
  const ParseResult none = ParseCommandLine({});
  ASSERT_TRUE(none.options);
  EXPECT_EQ(none.options->drive_a, ".");
  EXPECT_FALSE(none.options->drive_b);
  EXPECT_EQ(none.options->printer, kDefaultPrinter);

  const ParseResult all =
      ParseCommandLine({"-a", "/tmp", "--drive-b=/", "-pout.prn", "--mono", "--no-mouse"});
  ASSERT_TRUE(all.options) << all.error;
  EXPECT_EQ(all.options->drive_a, "/tmp");
  EXPECT_EQ(all.options->drive_b, "/");
  EXPECT_EQ(all.options->printer, "out.prn");
  EXPECT_TRUE(all.options->mono);
  EXPECT_TRUE(all.options->no_mouse);
  EXPECT_TRUE(ParseCommandLine({"--printer", "cups:"}).options);
  const ParseResult sheet = ParseCommandLine({"--sheet=OL725", "--outlines", "-p", "pdf:a.pdf"});
  ASSERT_TRUE(sheet.options) << sheet.error;
  EXPECT_EQ(sheet.options->sheet, "OL725");
  EXPECT_TRUE(sheet.options->outlines);
}

TEST(CommandLine, RejectsWithAReason) {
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
  };
  for (const Case& c : cases) {
    const ParseResult r = ParseCommandLine(c.args);
    EXPECT_FALSE(r.options) << "case: " << c.name;
    EXPECT_NE(r.error.find(c.reason_part), std::string::npos)
        << "case: " << c.name << ": " << r.error;
  }
}

TEST(CommandLine, HelpAndVersionSkipTheChecks) {
  EXPECT_TRUE(ParseCommandLine({"--help", "-a", "/no/such"}).options->help);
  EXPECT_TRUE(ParseCommandLine({"-V"}).options->version);
  EXPECT_NE(UsageText().find("--drive-a=SOURCE"), std::string::npos);
}

}  // namespace
}  // namespace quentaro::flow
