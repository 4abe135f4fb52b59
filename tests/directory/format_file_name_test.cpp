/*
 * Checks that FormatFileName splits a name at its first point and pads both parts with blanks, to
 * 8 and 3 characters, so that short names line up in columns.
 */
#include "directory/format_file_name.h"

#include <gtest/gtest.h>

namespace quentaro::directory {
namespace {

// Only the extension is ever cut. A name part over 8 characters stays whole and widens the result:
// TOOLONGNAME.X gives 11 + 1 + 3 = 15 characters.
TEST(FormatFileName, PadsNamePartAndExtension) {
  struct Case {
    const char* name;
    const char* input;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
      {"seven letters",      "COMMAND.COM",  "COMMAND .COM"},
      {"full twelve",        "AUTOEXEC.BAT", "AUTOEXEC.BAT"},
      {"no extension",       "README",       "README  .   "},
      {"one and one",        "A.B",          "A       .B  "},
      {"trailing point",     "NOTES.",       "NOTES   .   "},
      {"first point splits", "A.B.C",        "A       .B.C"},
      {"extension cut at 3", "X.ABCD",       "X       .ABC"},
      {"long name kept",     "TOOLONGNAME.X", "TOOLONGNAME.X  "},
      {"empty",              "",             "        .   "},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFileName(c.input), c.expected) << "case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::directory
