#include "dos/dos_pattern.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace quentaro::dos {
namespace {

TEST(DosPattern, MatchesInAllElevenPositions) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // clang-format off
  const Case cases[] = {
      {"*.*",          "AUTOEXEC.BAT", true},
      {"*.*",          "README",       true},   // no extension matches too
      {"*.BAT",        "AUTOEXEC.BAT", true},
      {"*.BAT",        "BAT",          false},
      {"*.BAT",        "X.BATCH",      true},   // names never hold more than 3; only 3 compared
      {"*.bat",        "AUTOEXEC.BAT", true},   // letters without regard to case
      {"*.BAT",        "autoexec.bat", true},
      {"*",            "README",       true},
      {"*",            "README.TXT",   false},  // "*" alone leaves the extension blank
      {"*.",           "README",       true},
      {"*.",           "README.TXT",   false},
      {"A*.*",         "ABC.COM",      true},
      {"A*.*",         "BAC.COM",      false},
      {"A*Z.*",        "ABC.COM",      true},   // what follows "*" is ignored
      {"?.COM",        "A.COM",        true},
      {"?.COM",        "AB.COM",       false},
      {"??.COM",       "A.COM",        true},   // "?" also stands for a blank
      {"A?C.*",        "ABC.TXT",      true},
      {"A?C.*",        "ADD.TXT",      false},
      {"DATA    .*",   "DATA.DBF",     true},   // blanks after a name part change nothing
      {"DATA.*",       "DATA.DBF",     true},
      {"DATA.*",       "DATABASE.DBF", false},
      {"        .*",   "DATA.DBF",     false},  // a name part of only blanks: nothing
      {".*",           "DATA.DBF",     false},
      {"",             "DATA",         false},
      {"README.TXT",   "README.TXT",   true},
      {"README.TXT",   "README.TX",    false},
      {"LONGNAMEXX.*", "LONGNAME.TXT", true},   // a name part is cut to 8
      {"X.TXTX",       "X.TXT",        true},   // an extension to 3
      {"*.?",          "A.B",          true},
      {"*.?",          "A.BC",         false},
      {"\x84*.*",      "\x8E" "BC.TXT", true},  // a-umlaut and its capital
      {"\x8E*.*",      "\x84" "BC.TXT", true},
      {"\xE5*.*",      "\xE4" "BC.TXT", false}, // no case pair: different letters
      {"*.*",          "A+B",          true},   // "*.*" matches every name a directory holds
      {"*.*",          " LEAD.TXT",    true},
      {"*.*",          "\x01\x7F[.\x1B",  true},
      {"*.TXT",        "A*B.TXT",      true},
      {"A?B.TXT",      "A*B.TXT",      true},   // a "*" in a name is a character
      {"A?.TXT",       "A*B.TXT",      false},
      {"*.T?T",        "X.T?T",        true},
      {"*.TXT",        "X.T?T",        false},  // "?" in a name matches only "?"
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.match)
        << "case: " << c.pattern << " / " << c.name;
  }
}

TEST(DosPattern, SearchAttributeAdmits) {
  struct Case {
    const char* name;
    std::uint8_t search;
    std::uint8_t entry;
    bool admitted;
  };
  constexpr std::uint8_t kOrdinary = kAttrArchive;
  // clang-format off
  const Case cases[] = {
      {"archived file",           kOrdinary, kAttrArchive,                 true},
      {"file without archive bit", kOrdinary, 0,                           true},
      {"read-only file",          kOrdinary, kAttrReadOnly | kAttrArchive, true},
      {"hidden file",             kOrdinary, kAttrHidden | kAttrArchive,   false},
      {"system file",             kOrdinary, kAttrSystem,                  false},
      {"folder",                  kOrdinary, kAttrDirectory,               false},
      {"volume label",            kOrdinary, kAttrVolume,                  false},
      {"long-name slot",          kOrdinary, 0x0F,                         false},
      {"hidden asked for",        kAttrHidden, kAttrHidden,                true},
      {"hidden and system, hidden asked", kAttrHidden, kAttrHidden | kAttrSystem, false},
      {"folder asked for",        kAttrDirectory, kAttrDirectory,          true},
      {"file when folders asked", kAttrDirectory, kAttrArchive,            true},
      {"label asked for",         kAttrVolume, kAttrVolume,                true},
      {"file when label asked",   kAttrVolume, kAttrArchive,               false},
      {"label asked with archive", kAttrVolume | kAttrArchive, kAttrArchive, false},
      {"label among everything",  0x3F, kAttrVolume,                       true},
      {"file among everything",   0x3F, kAttrHidden | kAttrSystem,         true},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(SearchAdmits(c.search, c.entry), c.admitted) << "case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::dos
