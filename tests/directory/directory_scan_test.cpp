/*
 * Checks DirectoryScan, which fills a table of names, counted from 1, out of a find first / find
 * next search and reports how many it stored. Most tests load a scripted drive, run one scan and
 * read the table back; two replay raw search answers instead, to control the bytes the scan sees.
 * Tables often start with marker strings such as OLD, so an element the scan emptied can be told
 * from one it never touched. A scan that succeeds leaves the names, then one empty string, and a
 * count without that string.
 */
#include "directory/directory_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dos/run_time_error.h"
#include "support/scripted_platform.h"

namespace quentaro::directory {
namespace {

using dos::DirEntry;
using dos::StringTable;
using test_support::ScriptedPlatform;

// Elements 1 to 250 hold at most 249 names, because the empty string behind the last one needs an
// element too. The error place given here is what the last test reads back from the exception.
StringTable DirNames() { return StringTable(1, 250, dos::ErrorPlace::kDirNamesStore); }

DirEntry Entry(std::string name, std::uint8_t attribute) {
  DirEntry e;
  e.name = std::move(name);
  e.attribute = attribute;
  return e;
}

// A machine whose find first / find next answers are given record by record,
// so a test can put anything into the transfer area, also after a failing
// call. It remembers what it was asked.
class RecordedSearch : public ScriptedPlatform {
 public:
  // A result of 0 means found; the failing codes used here are 2 and 18. The name field reaches
  // the transfer area whatever the result is.
  struct Answer {
    int result;
    std::string name_field;  // written from offset 30, not zero-terminated
  };
  // Fill this before the scan. Find first and find next draw from the same list, so the first
  // answer belongs to find first.
  std::vector<Answer> answers;
  std::string asked_pattern;
  // No 8-bit attribute can be -1, so this value means that no search was started.
  int asked_attribute = -1;

  int FindFirst(std::string_view pattern, std::uint8_t attribute) override {
    asked_pattern = std::string(pattern);
    asked_attribute = attribute;
    return Next();
  }
  int FindNext() override { return Next(); }
  // The same record is handed out every time and the next answer overwrites it, so a name has to
  // be copied before the search goes on.
  const dos::SearchRecord& DiskTransferArea() override { return dta_; }

 private:
  int Next() {
    // Once the list is used up, the search ends with DOS error 18, no more files, and the record
    // keeps the previous answer's bytes.
    if (next_ >= answers.size()) return 18;
    const Answer& a = answers[next_++];
    // Without clearing, README written over ABCDEFGH.XYZQ would read back as READMEGH.XYZ.
    dta_.fill(0);
    for (std::size_t i = 0; i < a.name_field.size(); ++i) {
      dta_[dos::kSearchNameOffset + i] = static_cast<std::uint8_t>(a.name_field[i]);
    }
    return a.result;
  }
  std::size_t next_ = 0;
  dos::SearchRecord dta_{};
};

TEST(DirectoryScan, OneFileLeavesTheEmptyStringBehindIt) {
  ScriptedPlatform machine;
  machine.SetDrive(1, ScriptedPlatform::Files({"COMMAND.COM"}));
  StringTable names = DirNames();
  names.Set(2, "OLD");
  std::int16_t count = -1;
  DirectoryScan(machine, "A:*.*", names, count, ScanOrder::kAsFound);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(names[1], "COMMAND.COM");
  EXPECT_EQ(names[2], "");
}

TEST(DirectoryScan, NothingFoundEmptiesOnlyTheFirstElement) {
  struct Case {
    const char* name;
    // No value means a drive without a diskette, an empty vector a diskette without files; the
    // scan must treat both as nothing found.
    std::optional<std::vector<DirEntry>> drive;
    const char* pattern;
  };
  const Case cases[] = {
      {"subdirectory and hidden file only",
       std::vector<DirEntry>{Entry("SUB", dos::kAttrDirectory),
                             Entry("SECRET.TXT", dos::kAttrHidden | dos::kAttrArchive),
                             Entry("IO.SYS", dos::kAttrSystem), Entry("LABEL", dos::kAttrVolume)},
       "A:*.*"},
      {"no diskette", std::nullopt, "A:*.*"},
      {"no match", ScriptedPlatform::Files({"README", "A.COM"}), "A:*.BAT"},
      {"empty diskette", std::vector<DirEntry>{}, "A:*.*"},
  };
  for (const Case& c : cases) {
    ScriptedPlatform machine;
    machine.SetDrive(1, c.drive);
    StringTable names = DirNames();
    names.Set(1, "OLD1");
    names.Set(2, "OLD2");
    std::int16_t count = 7;
    DirectoryScan(machine, c.pattern, names, count, ScanOrder::kAscending);
    EXPECT_EQ(count, 0) << "case: " << c.name;
    EXPECT_EQ(names[1], "") << "case: " << c.name;
    EXPECT_EQ(names[2], "OLD2") << "case: " << c.name;
  }
}

TEST(DirectoryScan, KeepsDirectoryOrderAndLeavesHigherElements) {
  ScriptedPlatform machine;
  // README lies between the matches, so skipping it must not leave a gap in the table: elements 1
  // to 3 take the batch files and 4 the empty string.
  machine.SetDrive(2, ScriptedPlatform::Files({"X.BAT", "README", "AUTOEXEC.BAT", "RO.BAT"}));
  StringTable names = DirNames();
  for (int i = 1; i <= 10; ++i) names.Set(i, "OLD" + std::to_string(i));
  std::int16_t count = 0;
  DirectoryScan(machine, "B:*.BAT", names, count, ScanOrder::kAsFound);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(names[1], "X.BAT");
  EXPECT_EQ(names[2], "AUTOEXEC.BAT");
  EXPECT_EQ(names[3], "RO.BAT");
  EXPECT_EQ(names[4], "");
  for (int i = 5; i <= 10; ++i) EXPECT_EQ(names[i], "OLD" + std::to_string(i)) << i;
}

// Names compare as unsigned bytes: the point (0x2E) comes before B (0x42), and 0x80 after Z
// (0x5A), where a signed comparison would put it first. The literal "\xE5" "A" is split because A
// would otherwise be read as another hex digit.
TEST(DirectoryScan, SortsOnlyWhenAskedForAscendingOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    ScanOrder order;
    std::vector<std::string> expected;
  };
  // clang-format off
  const Case cases[] = {
      {"prefix first, point before letters", {"AB.COM", "A.COM", "A"}, ScanOrder::kAscending, {"A", "A.COM", "AB.COM"}},
      {"two batch files",                    {"X.BAT", "AUTOEXEC.BAT"}, ScanOrder::kAscending, {"AUTOEXEC.BAT", "X.BAT"}},
      {"bytes above 127 sort last",          {"\x80X.TXT", "ZZ.TXT", "\xE5" "A"}, ScanOrder::kAscending,
                                             {"ZZ.TXT", "\x80X.TXT", "\xE5" "A"}},
      {"digits before letters",              {"B", "9", "A1", "A"}, ScanOrder::kAscending, {"9", "A", "A1", "B"}},
      {"as found leaves order",              {"AB.COM", "A.COM", "A"}, ScanOrder::kAsFound, {"AB.COM", "A.COM", "A"}},
      {"as found, two names",                {"B", "A"}, ScanOrder::kAsFound, {"B", "A"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    ScriptedPlatform machine;
    machine.SetDrive(1, ScriptedPlatform::Files(c.files));
    StringTable names = DirNames();
    std::int16_t count = 0;
    DirectoryScan(machine, "A:*.*", names, count, c.order);
    // Stops the test on a wrong count, so the loop below compares only elements the scan filled.
    ASSERT_EQ(count, static_cast<std::int16_t>(c.expected.size())) << "case: " << c.name;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(names[static_cast<int>(i) + 1], c.expected[i]) << "case: " << c.name << " #" << i;
    }
    EXPECT_EQ(names[count + 1], "") << "case: " << c.name;
  }
}

TEST(DirectoryScan, UsesOnlyTheNameFieldOfEachAnswer) {
  RecordedSearch machine;
  machine.answers = {
      {0, std::string("AUTOEXEC.BAT") + '\0' + "JUNK"},  // cut at the zero byte
      {0, "ABCDEFGH.XYZQ"},                              // no zero in 12 bytes: all 12
      {0, "README"},
      // The failing find next leaves something else in the transfer area: it
      // is never a name.
      {18, "STALE.TXT"},
  };
  StringTable names = DirNames();
  names.Set(5, "KEEP");
  std::int16_t count = 0;
  // The pattern is cut at its zero byte as well, so IGNORED must not reach find first.
  DirectoryScan(machine, std::string("A:*.*") + '\0' + "IGNORED", names, count,
                ScanOrder::kAsFound);
  EXPECT_EQ(machine.asked_pattern, "A:*.*");
  // 0x20 is the archive bit alone: hidden, system and directory entries are not asked for.
  EXPECT_EQ(machine.asked_attribute, 0x20);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(names[1], "AUTOEXEC.BAT");
  EXPECT_EQ(names[2], "ABCDEFGH.XYZ");
  EXPECT_EQ(names[3], "README");
  EXPECT_EQ(names[4], "");
  EXPECT_EQ(names[5], "KEEP");
}

TEST(DirectoryScan, FailedFindFirstIgnoresWhatTheTransferAreaHolds) {
  RecordedSearch machine;
  // The second answer would succeed, so a scan that carried on after the failed find first would
  // store NEVER.TXT.
  machine.answers = {{2, "GHOST.TXT"}, {0, "NEVER.TXT"}};
  StringTable names = DirNames();
  std::int16_t count = 5;
  DirectoryScan(machine, "A:*.*", names, count, ScanOrder::kAscending);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(names[1], "");
  EXPECT_EQ(names[2], "");
}

// The numbers are not padded, so byte order differs from numeric order: F10.DAT sorts before
// F2.DAT.
std::vector<std::string> NumberedFiles(int n) {
  std::vector<std::string> files;
  // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < n; ++i) files.push_back("F" + std::to_string(i) + ".DAT");
#pragma GCC diagnostic pop
  return files;
}

TEST(DirectoryScan, HoldsAtMost249Names) {
  ScriptedPlatform machine;
  machine.SetDrive(1, ScriptedPlatform::Files(NumberedFiles(249)));
  StringTable names = DirNames();
  std::int16_t count = 0;
  DirectoryScan(machine, "A:*.*", names, count, ScanOrder::kAscending);
  EXPECT_EQ(count, 249);
  // The sort must leave out the closing empty string, which would otherwise come first and push
  // F0.DAT out of element 1.
  EXPECT_EQ(names[250], "");
  EXPECT_EQ(names[1], "F0.DAT");
  EXPECT_EQ(names[249], "F99.DAT");  // byte order: F98 < F99 after F248
}

// With 250 files the names alone would fill the table, and the empty string has no element left;
// with 300 the names themselves run over. Both end with count at 251, one past the upper bound.
TEST(DirectoryScan, The250thNameIsRunTimeError9) {
  for (int files : {250, 300}) {
    ScriptedPlatform machine;
    machine.SetDrive(1, ScriptedPlatform::Files(NumberedFiles(files)));
    StringTable names = DirNames();
    std::int16_t count = 0;
    try {
      DirectoryScan(machine, "A:*.*", names, count, ScanOrder::kAsFound);
      // Without this, a scan that throws nothing would pass unnoticed, as the checks sit in the
      // catch block.
      ADD_FAILURE() << files << " files: no error";
    } catch (const dos::RunTimeError& e) {
      EXPECT_EQ(e.number(), dos::ErrorNumber::kSubscriptOutOfRange) << files;
      EXPECT_EQ(e.place(), dos::ErrorPlace::kDirNamesStore) << files;
      EXPECT_EQ(count, 251) << files;
    }
  }
}

}  // namespace
}  // namespace quentaro::directory
