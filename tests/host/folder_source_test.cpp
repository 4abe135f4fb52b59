/*
 * Checks how host files turn into DOS directory entries, first the naming alone and then whole
 * folders on disk. The naming tests hand a list of host names, or one name as a kernel driver
 * reports it, to the dos functions and compare the 8.3 results. The folder tests build a real
 * temporary directory, run a FolderSource over it and compare names, attributes, sizes, stamps and
 * free space. Failure comes back as an empty result, so the tests assert that a result is there
 * before they read it.
 */
#include "host/drives/folder_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dos/short_name.h"
#include "platform/platform.h"
#include "support/drive_test_support.h"

namespace quentaro::host {
namespace {

using test_support::TempDir;
using test_support::WriteText;

TEST(ShortNames, ValidNamesKeepTheirCapitalsOthersGetAliases) {
  struct Case {
    const char* name;
    std::vector<std::string> host;
    // Runs parallel to host: expected[i] is the DOS name of host[i], whatever order the names were
    // settled in.
    std::vector<std::string> expected;
  };
  // clang-format off
  const Case cases[] = {
      {"valid 8.3 in capitals",      {"AUTOEXEC.BAT"},        {"AUTOEXEC.BAT"}},
      {"valid 8.3 in small letters", {"readme.txt"},          {"README.TXT"}},
      {"no extension",               {"Makefile"},            {"MAKEFILE"}},
      {"signs DOS allows",           {"a-b_c!$%.{x}"},        {"A-B_C!$%.{X}"}},
      {"long name",                  {"Long File Name.txt"},  {"LONGFI~1.TXT"}},
      {"same stem counts on",        {"document1.txt", "document2.txt"},
                                     {"DOCUME~1.TXT", "DOCUME~2.TXT"}},
      {"last point starts the extension", {"archive.tar.gz"}, {"ARCHIV~1.GZ"}},
      {"extension cut to three",     {"page.html"},           {"PAGE~1.HTM"}},
      {"blanks dropped",             {"My Doc.txt"},          {"MYDOC~1.TXT"}},
      {"signs DOS refuses",          {"a+b=c.txt", "x[1].c"}, {"A_B_C~1.TXT", "X_1_~1.C"}},
      {"trailing point",             {"README."},             {"README~1"}},
      {"leading point",              {".profile"},            {"PROFIL~1"}},
      {"only an extension after points", {"..txt"},           {"TXT~1"}},
      {"two points",                 {"a.b.c"},               {"AB~1.C"}},
      {"control code",               {"bell\x07.txt"},        {"BELL_~1.TXT"}},
      {"code page 437 letter",       {"caf\xC3\xA9.txt"},     {"CAF\x90.TXT"}},
      {"no code page 437 letter",    {"\xE6\x97\xA5\xE6\x9C\xAC.txt"}, {"__~1.TXT"}},
      {"not UTF-8",                  {"\xFF\xFE.txt"},        {"__~1.TXT"}},
      {"capitals win over small letters, in any order", {"readme.txt", "README.TXT"},
                                     {"README~1.TXT", "README.TXT"}},
      {"mixed case pair",            {"Readme.TXT", "readme.txt"},
                                     {"README.TXT", "README~1.TXT"}},
      {"a real tail name is kept",   {"Readme.txt", "readme.txt", "README~1.TXT"},
                                     {"README.TXT", "README~2.TXT", "README~1.TXT"}},
      {"a valid name is not taken by an alias", {"Long File Name.txt", "longfi~1.txt"},
                                     {"LONGFI~2.TXT", "LONGFI~1.TXT"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The names of a case go in together because they compete: "longfi~1.txt" is already a valid
    // short name, so "Long File Name.txt" listed before it has to move on to LONGFI~2.TXT.
    const auto result = dos::AssignShortNames(c.host);
    // Stops the test on a length mismatch, since the loop below indexes expected by the positions
    // of result.
    ASSERT_EQ(result.size(), c.expected.size()) << "case: " << c.name;
    for (std::size_t i = 0; i < result.size(); ++i) {
      // An element may be empty, so it is asserted before the next line dereferences it.
      ASSERT_TRUE(result[i]) << "case: " << c.name << " #" << i;
      EXPECT_EQ(*result[i], c.expected[i]) << "case: " << c.name << " #" << i;
    }
  }
}

// The stem and its tail share eight characters, so a longer number takes letters from the stem.
// Index i gets tail i + 1: index 8 is REPORT~9, index 9 needs three characters for ~10 and keeps
// five letters, REPOR~10, and index 999 keeps only REP before ~1000.
TEST(ShortNames, TailsGrowIntoTheNameAndStayUnique) {
  std::vector<std::string> hosts;
  for (int i = 0; i < 1200; ++i) hosts.push_back("report number " + std::to_string(i) + ".text");
  const auto result = dos::AssignShortNames(hosts);
  std::set<std::string> unique;
  for (const auto& r : result) {
    ASSERT_TRUE(r);
    EXPECT_TRUE(dos::ValidShortName(*r)) << *r;
    unique.insert(*r);
  }
  // The set drops duplicates, so equal sizes mean that no two of the 1200 files share a name.
  EXPECT_EQ(unique.size(), hosts.size());
  EXPECT_EQ(*result[0], "REPORT~1.TEX");
  EXPECT_EQ(*result[8], "REPORT~9.TEX");
  EXPECT_EQ(*result[9], "REPOR~10.TEX");
  EXPECT_EQ(*result[99], "REPO~100.TEX");
  EXPECT_EQ(*result[999], "REP~1000.TEX");
}

// Here one name is taken or refused as a whole; no alias is made up for it. "toolongname.txt"
// gives nothing, where AssignShortNames would shorten it. The byte E9 alone is not valid UTF-8 and
// is read as ISO 8859-1, so both mounts end at the same code page 437 letter, 90.
TEST(ShortNames, FromTheVfatDriver) {
  struct Case {
    const char* name;
    const char* reported;
    std::optional<std::string> expected;
  };
  // clang-format off
  const Case cases[] = {
      {"capitals",            "COMMAND.COM",       "COMMAND.COM"},
      {"shortname=lower",     "longfi~1.txt",      "LONGFI~1.TXT"},
      {"UTF-8 mount",         "caf\xC3\xA9.txt",   "CAF\x90.TXT"},
      {"iso8859-1 mount",     "caf\xE9.txt",       "CAF\x90.TXT"},
      {"not in code page 437", "\xE6\x97\xA5.txt", std::nullopt},
      {"wildcard",            "a*b.txt",           std::nullopt},
      {"too long",            "toolongname.txt",   std::nullopt},
      {"control code",        "a\x01.txt",         std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(dos::ShortNameFromKernel(c.reported), c.expected) << "case: " << c.name;
  }
}

// Indexes entries by DOS name for lookups that don't depend on their order. Of two entries with
// the same name the later one would win.
std::map<std::string, dos::DirEntry> ByName(const std::vector<dos::DirEntry>& entries) {
  std::map<std::string, dos::DirEntry> out;
  for (const auto& e : entries) out[e.name] = e;
  return out;
}

TEST(FolderSource, RegularFilesUnderShortNames) {
  TempDir dir;
  WriteText(dir / "AUTOEXEC.BAT", "@echo off");
  WriteText(dir / "readme.txt", "small");
  WriteText(dir / "README.TXT", "capital");
  WriteText(dir / "Long File Name.txt", "long");
  WriteText(dir / ".hidden", "dot");
  WriteText(dir / "locked.com", "ro");
  ::chmod((dir / "locked.com").c_str(), 0444);
  WriteText(dir / "closed.exe", "no access at all");
  ::chmod((dir / "closed.exe").c_str(), 0000);
  ASSERT_EQ(::mkdir((dir / "SUBDIR").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0644), 0);
  // The link targets are relative and resolve from the folder that holds the link, not from the
  // test's working directory. Of the three links only LINK.BAT leads to a regular file, and only
  // it is expected in the listing; the subdirectory and the pipe stay out too.
  ASSERT_EQ(::symlink("AUTOEXEC.BAT", (dir / "LINK.BAT").c_str()), 0);
  ASSERT_EQ(::symlink("SUBDIR", (dir / "DIRLINK").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "BROKEN.LNK").c_str()), 0);

  FolderSource source(dir.path());
  const auto entries = source.ReadDirectory();
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name);
  // In the byte order of the host names; the capital README.TXT keeps its name.
  EXPECT_EQ(names,
            (std::vector<std::string>{"HIDDEN~1", "AUTOEXEC.BAT", "LINK.BAT", "LONGFI~1.TXT",
                                      "README.TXT", "CLOSED.EXE", "LOCKED.COM", "README~1.TXT"}));
  // Looking up a name that is not there with [] adds a default entry instead of failing, so a
  // missing file shows up below as a wrong attribute or size.
  auto by_name = ByName(*entries);
  struct Case {
    const char* name;
    std::uint8_t attribute;
    std::uint32_t size;
  };
  // Sizes are those of the written text. LINK.BAT has 9, the length of "@echo off" in its target,
  // not the 12 characters of the link's own text. CLOSED.EXE still reports its 16 bytes although
  // its mode forbids reading, so listing must not depend on opening a file.
  const Case cases[] = {
      {"HIDDEN~1", dos::kAttrArchive | dos::kAttrHidden, 3},
      {"AUTOEXEC.BAT", dos::kAttrArchive, 9},
      {"LINK.BAT", dos::kAttrArchive, 9},
      {"README.TXT", dos::kAttrArchive, 7},
      {"README~1.TXT", dos::kAttrArchive, 5},
      {"LOCKED.COM", dos::kAttrArchive | dos::kAttrReadOnly, 2},
      {"CLOSED.EXE", dos::kAttrArchive | dos::kAttrReadOnly, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(by_name[c.name].attribute, c.attribute) << "case: " << c.name;
    EXPECT_EQ(by_name[c.name].size, c.size) << "case: " << c.name;
  }
}

// The date packs year - 1980, month and day; the time packs hour, minute and half the seconds. For
// 1994 the year field is 14, and second 31 becomes 15, so odd seconds are lost. A time before 1980
// becomes the first DOS day at midnight, and its own 10:10:10 is dropped as well.
TEST(FolderSource, DosStampsOfTheModificationTime) {
  struct Case {
    const char* name;
    int year, month, day, hour, minute, second;
    std::uint16_t date, time;
  };
  // clang-format off
  const Case cases[] = {
      {"ordinary",        1994,  6, 15, 13, 45, 31, (14 << 9) | (6 << 5) | 15,   (13 << 11) | (45 << 5) | 15},
      {"first DOS day",   1980,  1,  1,  0,  0,  0, (0 << 9) | (1 << 5) | 1,     0},
      {"before 1980",     1975,  3,  3, 10, 10, 10, (0 << 9) | (1 << 5) | 1,     0},
      {"last DOS year",   2107, 12, 31, 23, 59, 58, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
  };
  // clang-format on
  TempDir dir;
  // Each round rewrites the same file, which keeps the folder at one entry; the size check below
  // relies on that.
  for (const Case& c : cases) {
    const std::string path = dir / "STAMP.TXT";
    WriteText(path, "t");
    std::tm local{};
    // The tm structure counts years from 1900 and months from 0.
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    // Lets mktime find out whether summer time applies. With 0 the June stamp would come out an
    // hour off in zones that observe it.
    local.tm_isdst = -1;
    const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
    // The second element of times is the modification time, the one compared here; the first sets
    // the access time.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << "case: " << c.name;
    const auto entries = FolderSource(dir.path()).ReadDirectory();
    ASSERT_TRUE(entries && entries->size() == 1) << "case: " << c.name;
    EXPECT_EQ((*entries)[0].date, c.date) << "case: " << c.name;
    EXPECT_EQ((*entries)[0].time, c.time) << "case: " << c.name;
  }
}

TEST(FolderSource, FreeSpaceIsWhatAUserMayUse) {
  TempDir dir;
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(dir.path().c_str(), &vfs), 0);
  const auto free_bytes = FolderSource(dir.path()).FreeBytes();
  ASSERT_TRUE(free_bytes);
  // Widened before the multiplication, so the product is formed in 64 bits. f_bavail leaves out
  // blocks reserved for privileged users, which f_bfree would count.
  const std::uint64_t expected = std::uint64_t{vfs.f_bavail} * vfs.f_frsize;
  // Other programs may write meanwhile; a megabyte of slack covers that.
  EXPECT_NEAR(static_cast<double>(*free_bytes), static_cast<double>(expected), 1 << 20);
}

TEST(FolderSource, MissingOrGoneFolderIsNoDiskette) {
  std::string gone;
  {
    TempDir dir;
    gone = dir.path();
    FolderSource source(gone);
    // Shows that the path worked while the folder existed, so the refusals below come from its
    // removal. The end of this block destroys the TempDir.
    EXPECT_TRUE(source.ReadDirectory());
  }
  FolderSource source(gone);
  EXPECT_FALSE(source.ReadDirectory());
  EXPECT_FALSE(source.FreeBytes());
  EXPECT_FALSE(FolderSource("").ReadDirectory());
}

}  // namespace
}  // namespace quentaro::host
