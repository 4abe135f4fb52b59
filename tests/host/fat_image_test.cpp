/*
 * Checks what the FAT reader and the DOS search report about diskette images against the figures
 * mtools gives for the same bytes. The tests build an image with mtools, in some cases patch its
 * bytes, and then read it directly as a directory or volume, through a DOS search that fills a
 * transfer area, or both ways. Helpers run a search to its end and reduce the records to names, so
 * lists are compared in root order and not just by content. Images and host files live in a
 * temporary directory that belongs to the test.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dos/little_endian.h"
#include "host/drives/dos_drives.h"
#include "host/drives/fat_image_source.h"
#include "platform/platform.h"
#include "support/drive_test_support.h"

namespace quentaro::host {
namespace {

using test_support::MakeImage;
using test_support::Mcopy;
using test_support::Mdir;
using test_support::Mtool;
using test_support::TempDir;

// Reads the name as a C string, so it ends at the first zero byte of the record. Blanks, control
// bytes and bytes above 7Fh come through unchanged, which the name tests rely on.
std::string DtaName(const dos::SearchRecord& r) {
  return std::string(reinterpret_cast<const char*>(r.data()) + dos::kSearchNameOffset);
}

// Every name a search finds, in order, with its transfer area.
std::vector<dos::SearchRecord> SearchAll(DosDrives& drives, const std::string& pattern,
                                         std::uint8_t attribute = dos::kAttrArchive) {
  // The search state lives in drives, so a second search on the same object must wait until this
  // one has ended.
  std::vector<dos::SearchRecord> found;
  // Zero means a record was found. Any other code ends the loop, so a search that fails at once
  // gives an empty list, just like one that finds nothing.
  for (int r = drives.FindFirst(pattern, attribute); r == 0; r = drives.FindNext()) {
    // The record is copied here, before FindNext goes on to the next match.
    found.push_back(drives.DiskTransferArea());
  }
  return found;
}

// Keeps order and duplicates, so comparing the result with a vector also checks the order of the
// finds.
std::vector<std::string> Names(const std::vector<dos::SearchRecord>& records) {
  std::vector<std::string> names;
  for (const auto& r : records) names.push_back(DtaName(r));
  return names;
}

// Takes the path of an image and not its bytes, so a test can put another file under that path
// while the drives object is alive.
DosDrives DriveA(const std::string& path) { return DosDrives(path, std::nullopt); }

// A 1.44 MB diskette holding one of everything a root directory can hold.
class MixedDiskette : public ::testing::Test {
 protected:
  // Runs anew for each test, so a test may replace the image. The order of the copies is the order
  // of the root entries, and the expected lists below depend on it.
  void SetUp() override {
    const std::string host = dir_ / "host.txt";
    // Five bytes, the size later expected in the record of AUTOEXEC.BAT.
    test_support::WriteText(host, "hello");
    test_support::WriteText(dir_ / "Long File Name.txt", "long");
    test_support::WriteText(dir_ / "big.bin", std::string(3000, 'x'));
    MakeImage(image_, "-F 12 -n MYDISK -i 12345678", 1440);
    Mcopy(image_, host, "AUTOEXEC.BAT");
    Mcopy(image_, host, "HIDDEN.TXT");
    // mattrib adds to the archive bit that mcopy has set, so this entry carries both archive and
    // hidden.
    Mtool("mattrib", image_, "+h ::HIDDEN.TXT");
    Mcopy(image_, host, "IO.SYS");
    Mtool("mattrib", image_, "+s ::IO.SYS");
    Mcopy(image_, host, "GONE.TXT");
    Mcopy(image_, dir_ / "big.bin", "RO.EXE");
    Mtool("mattrib", image_, "+r ::RO.EXE");
    Mtool("mmd", image_, "::SUB");
    // A file below the root, there to show that a search of the root does not descend into
    // folders.
    Mcopy(image_, host, "SUB/INSIDE.BAT");
    // The empty target keeps the host's long name. The root then holds long-name slots plus the
    // short entry LONGFI~1.TXT, and the slots must not show up as files.
    Mcopy(image_, dir_ / "Long File Name.txt", "");
    Mcopy(image_, host, "PLAIN.ZIP");
    // Leaves an attribute of 0. A search for archive files must still find this entry.
    Mtool("mattrib", image_, "-a ::PLAIN.ZIP");
    Mtool("mdel", image_, "::GONE.TXT");  // last, so no later entry takes its slot
  }

  // Must stay declared before image_, whose initializer uses it.
  TempDir dir_;
  std::string image_ = dir_ / "mixed.img";
};

// Compares the parsed root with mdir's listing entry by entry, then the attributes with a fixed
// table.
TEST_F(MixedDiskette, RootMatchesMtoolsView) {
  FatImageSource source(image_);
  const auto entries = source.ReadDirectory();
  ASSERT_TRUE(entries);
  const test_support::MdirView mdir = Mdir(image_);
  // Stops here if mdir's output had no free-space figure, since the comparison further down would
  // mean nothing.
  ASSERT_TRUE(mdir.free_seen);

  std::vector<dos::DirEntry> files;  // mdir shows no volume label among the entries
  for (const dos::DirEntry& e : *entries) {
    if ((e.attribute & dos::kAttrVolume) == 0) files.push_back(e);
  }
  // The deleted entry is still in the root, marked E5h.
  const std::vector<std::uint8_t> bytes = test_support::ReadBytes(image_);
  // Root of a 1.44 MB diskette: one boot sector and two FATs of 9 sectors put it at sector 19, and
  // 224 entries of 32 bytes fill 14 sectors, up to sector 33.
  const std::string root(bytes.begin() + 19 * 512, bytes.begin() + 33 * 512);
  // Deleting GONE.TXT replaced just the first letter. Finding the remains proves that the reader
  // had a deleted entry to skip.
  EXPECT_NE(root.find("\xE5ONE    TXT"), std::string::npos);

  // Fatal on purpose: the loop uses one index for both lists.
  ASSERT_EQ(files.size(), mdir.entries.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const dos::DirEntry& e = files[i];
    const test_support::MdirEntry& m = mdir.entries[i];
    EXPECT_EQ(e.name, m.name) << i;
    EXPECT_EQ((e.attribute & dos::kAttrDirectory) != 0, m.directory) << m.name;
    // mdir shows no size for a folder, so there is nothing to compare.
    if (!m.directory) {
      EXPECT_EQ(e.size, m.size) << m.name;
    }
    // A DOS date packs years since 1980 from bit 9, the month in bits 5 to 8 and the day in bits 0
    // to 4. March 15, 2024 is 44 << 9 | 3 << 5 | 15 = 22639, and the shifts give back 44, 3 and
    // 15.
    EXPECT_EQ(e.date >> 9, m.year - 1980) << m.name;
    EXPECT_EQ(e.date >> 5 & 15, m.month) << m.name;
    EXPECT_EQ(e.date & 31, m.day) << m.name;
    // The hour starts at bit 11 and the minute at bit 5: 13:45 is 13 << 11 | 45 << 5 = 28064. The
    // low five bits count two-second steps and are left out of the comparison.
    EXPECT_EQ(e.time >> 11, m.hour) << m.name;
    EXPECT_EQ(e.time >> 5 & 63, m.minute) << m.name;
  }
  EXPECT_EQ(source.FreeBytes(), mdir.free_bytes);

  struct Case {
    const char* name;
    std::uint8_t attribute;
  };
  // The whole root, label included. The deleted file and the long-name slots are absent, so the
  // size check below fails if one of them is listed under a name of its own.
  const Case cases[] = {
      {"MYDISK", dos::kAttrVolume},
      {"AUTOEXEC.BAT", dos::kAttrArchive},
      {"HIDDEN.TXT", dos::kAttrArchive | dos::kAttrHidden},
      {"IO.SYS", dos::kAttrArchive | dos::kAttrSystem},
      {"RO.EXE", dos::kAttrArchive | dos::kAttrReadOnly},
      {"SUB", dos::kAttrDirectory},
      {"LONGFI~1.TXT", dos::kAttrArchive},
      {"PLAIN.ZIP", 0},
  };
  std::map<std::string, std::uint8_t> seen;
  for (const dos::DirEntry& e : *entries) seen[e.name] = e.attribute;
  EXPECT_EQ(seen.size(), std::size(cases));
  for (const Case& c : cases) {
    // Must come before the lookup by index, which would insert a missing name with attribute 0,
    // the very value expected for PLAIN.ZIP.
    ASSERT_TRUE(seen.count(c.name)) << "case: " << c.name;
    EXPECT_EQ(seen[c.name], c.attribute) << "case: " << c.name;
  }
}

// With the archive attribute a search passes over hidden and system files, folders and the label,
// while read-only files are still found.
TEST_F(MixedDiskette, SearchFindsOrdinaryFilesOnly) {
  DosDrives drives = DriveA(image_);
  const std::vector<dos::SearchRecord> found = SearchAll(drives, "A:*.*");
  EXPECT_EQ(Names(found),
            (std::vector<std::string>{"AUTOEXEC.BAT", "RO.EXE", "LONGFI~1.TXT", "PLAIN.ZIP"}));
  ASSERT_EQ(found.size(), 4u);
  // Offsets in the search record: attribute at 21, time at 22, date at 24, size at 26.
  EXPECT_EQ(found[1][21], dos::kAttrArchive | dos::kAttrReadOnly);
  EXPECT_EQ(dos::Le32(found[1], 26), 3000u);
  EXPECT_EQ(dos::Le32(found[0], 26), 5u);

  // The transfer area against mtools' figures for the same entry.
  for (const test_support::MdirEntry& m : Mdir(image_).entries) {
    if (m.name != "RO.EXE") continue;
    EXPECT_EQ(dos::Le16(found[1], 24), (m.year - 1980) << 9 | m.month << 5 | m.day);
    // Shifting by 5 drops the two-second steps and leaves hour and minute side by side: 13:45
    // gives 13 << 6 | 45 = 877.
    EXPECT_EQ(dos::Le16(found[1], 22) >> 5, m.hour << 6 | m.minute);
  }

  EXPECT_EQ(Names(SearchAll(drives, "A:*.BAT")), std::vector<std::string>{"AUTOEXEC.BAT"});
  EXPECT_EQ(Names(SearchAll(drives, "A:*.TXT")), std::vector<std::string>{"LONGFI~1.TXT"});
  EXPECT_EQ(drives.FindFirst("A:INSIDE.BAT", dos::kAttrArchive), dos::kDosFileNotFound);
  EXPECT_EQ(drives.FindFirst("A:LONGFI*.*", dos::kAttrArchive), 0);
  EXPECT_EQ(drives.FindFirst("A:Long*.*", dos::kAttrArchive), 0);  // the short name, any case
  // Matches the start of the long name without its blanks, but not LONGFI~1, so long names take no
  // part in the search.
  EXPECT_EQ(drives.FindFirst("A:LONGFILE.*", dos::kAttrArchive), dos::kDosFileNotFound);
  // The attribute bits add kinds of entries to the ordinary files and do not replace them. The
  // label stays out because its bit is not set.
  EXPECT_EQ(
      Names(SearchAll(drives, "A:*.*", dos::kAttrHidden | dos::kAttrSystem | dos::kAttrDirectory)),
      (std::vector<std::string>{"AUTOEXEC.BAT", "HIDDEN.TXT", "IO.SYS", "RO.EXE", "SUB",
                                "LONGFI~1.TXT", "PLAIN.ZIP"}));
  // The volume bit alone is the exception: it answers with the label and no ordinary files.
  EXPECT_EQ(Names(SearchAll(drives, "A:*.*", dos::kAttrVolume)),
            std::vector<std::string>{"MYDISK"});
}

TEST_F(MixedDiskette, ShowsAnotherDisketteAtTheNextScan) {
  DosDrives drives = DriveA(image_);
  ASSERT_EQ(Names(SearchAll(drives, "A:*.ZIP")), std::vector<std::string>{"PLAIN.ZIP"});
  const auto free_before = drives.DiskFreeBytes(1);
  const std::string other = dir_ / "other.img";
  // Another size as well as other files, so a layout remembered from the first diskette would give
  // wrong results too.
  MakeImage(other, "-F 12", 720);
  Mcopy(other, dir_ / "host.txt", "NEW.ZIP");
  // Replaces the file under the same path while drives is still in use. Data kept from the first
  // scan would bring back PLAIN.ZIP.
  std::filesystem::rename(other, image_);
  EXPECT_EQ(Names(SearchAll(drives, "A:*.ZIP")), std::vector<std::string>{"NEW.ZIP"});
  EXPECT_NE(drives.DiskFreeBytes(1), free_before);
  EXPECT_EQ(drives.DiskFreeBytes(1), Mdir(image_).free_bytes);
}

// Checks the layout against the table and minfo, then reads the same image through a drive to see
// that the layout leads to the right entry and free space.
TEST(FatImage, StandardFormats) {
  struct Case {
    const char* name;
    const char* options;
    int kib;
    std::uint32_t root_entries;
    int fat_bits;
  };
  // clang-format off
  const Case cases[] = {
      {"160 KB",  "-F 12 -r 64 -s 1 -M 0xFE -g 1/8",  160,  64, 12},
      {"180 KB",  "-F 12 -r 64 -s 1 -M 0xFC -g 1/9",  180,  64, 12},
      {"320 KB",  "-F 12 -r 112 -s 2 -M 0xFF -g 2/8", 320, 112, 12},
      {"360 KB",  "-F 12",                             360, 112, 12},
      {"720 KB",  "-F 12",                             720, 112, 12},
      {"1.2 MB",  "-F 12",                            1200, 224, 12},
      {"1.44 MB", "-F 12",                            1440, 224, 12},
      {"2.88 MB", "-F 12 -r 240",                     2880, 240, 12},
      {"FAT16 superfloppy 16 MB", "-F 16",           16384, 512, 16},
      {"FAT16 superfloppy 64 MB, 32-bit total", "-F 16", 65536, 512, 16},
  };
  // clang-format on
  TempDir dir;
  // 1500 bytes do not fill whole sectors: the file takes three clusters of 512 bytes or two of
  // 1024, so free space must be counted in clusters and not in file bytes.
  test_support::WriteText(dir / "f.txt", std::string(1500, 'q'));
  for (const Case& c : cases) {
    const std::string image = dir / "disk.img";
    MakeImage(image, c.options, c.kib);
    Mcopy(image, dir / "f.txt", "FILE.COM");
    const std::vector<std::uint8_t> bytes = test_support::ReadBytes(image);
    dos::MemoryVolume volume(bytes);
    const auto layout = dos::ReadFatLayout(volume);
    ASSERT_TRUE(layout) << "case: " << c.name;
    EXPECT_EQ(layout->root_entries, c.root_entries) << "case: " << c.name;
    EXPECT_EQ(layout->fat_bits, c.fat_bits) << "case: " << c.name;
    const std::string minfo = test_support::Minfo(image);
    EXPECT_EQ(layout->root_entries,
              test_support::MinfoNumber(minfo, "max available root directory slots"))
        << "case: " << c.name;
    EXPECT_EQ(layout->sectors_per_fat, test_support::MinfoNumber(minfo, "sectors per fat"))
        << "case: " << c.name;
    EXPECT_EQ(layout->sectors_per_cluster, test_support::MinfoNumber(minfo, "cluster size"))
        << "case: " << c.name;
    EXPECT_EQ(layout->fat_count, test_support::MinfoNumber(minfo, "fats")) << "case: " << c.name;
    EXPECT_EQ(layout->reserved_sectors, test_support::MinfoNumber(minfo, "reserved (boot) sectors"))
        << "case: " << c.name;
    EXPECT_EQ(layout->bytes_per_sector, test_support::MinfoNumber(minfo, "sector size"))
        << "case: " << c.name;

    DosDrives drives = DriveA(image);
    const auto found = SearchAll(drives, "A:*.COM");
    ASSERT_EQ(Names(found), std::vector<std::string>{"FILE.COM"}) << "case: " << c.name;
    EXPECT_EQ(dos::Le32(found[0], 26), 1500u) << "case: " << c.name;
    const test_support::MdirView mdir = Mdir(image);
    ASSERT_TRUE(mdir.free_seen) << "case: " << c.name;
    EXPECT_EQ(drives.DiskFreeBytes(1), mdir.free_bytes) << "case: " << c.name;
  }
}

TEST(FatImage, EmptyDisketteFreeSpace) {
  TempDir dir;
  const std::string image = dir / "empty.img";
  MakeImage(image, "-F 12", 1440);
  DosDrives drives = DriveA(image);
  // 2880 sectors less 1 boot sector, 18 for the FATs and 14 for the root leave 2847.
  EXPECT_EQ(drives.DiskFreeBytes(1), 1457664u);  // 2,847 clusters of 512 bytes
  EXPECT_EQ(drives.FindFirst("A:*.*", dos::kAttrArchive), dos::kDosFileNotFound);
}

// The names are upper case and fit 8.3, so a file takes one root slot and no long-name slots.
// There is no label either, so 224 files fill the root exactly.
TEST(FatImage, FullRootDirectoryOf224Files) {
  TempDir dir;
  const std::string image = dir / "full.img";
  MakeImage(image, "-F 12", 1440);
  std::string hosts;
  std::vector<std::string> expected;
  for (int i = 0; i < 224; ++i) {
    // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    const std::string name = "F" + std::to_string(i) + (i % 2 ? ".BAT" : ".TXT");
    test_support::WriteText(dir / name, name);
    hosts += " " + test_support::Quote(dir / name);
#pragma GCC diagnostic pop
    expected.push_back(name);
  }
  ASSERT_TRUE(test_support::Run("mcopy -i " + test_support::Quote(image) + hosts + " ::"));
  // The root holds 224 slots and not one more.
  test_support::WriteText(dir / "EXTRA.TXT", "x");
  // mcopy must fail here, which proves the root is full and that the reader has to stop at its
  // last slot without an end mark.
  EXPECT_FALSE(test_support::Run("mcopy -i " + test_support::Quote(image) + " " +
                                 test_support::Quote(dir / "EXTRA.TXT") + " ::"));

  std::vector<std::string> mdir_names;
  for (const auto& m : Mdir(image).entries) mdir_names.push_back(m.name);
  DosDrives drives = DriveA(image);
  const std::vector<std::string> found = Names(SearchAll(drives, "A:*.*"));
  // Against mdir the order counts. The multisets below ignore it and check the names against those
  // written, duplicates included.
  EXPECT_EQ(found, mdir_names);
  EXPECT_EQ(std::multiset<std::string>(found.begin(), found.end()),
            std::multiset<std::string>(expected.begin(), expected.end()));
  EXPECT_EQ(SearchAll(drives, "A:*.BAT").size(), 112u);
}

// Root entry i of a 1.44 MB image (root at sector 19).
std::size_t RootEntry(int i) { return 19 * 512 + static_cast<std::size_t>(i) * 32; }

// A diskette whose root entries 0.. carry the given 11 name bytes, each an
// ordinary file (attribute 20h) copied by mcopy and then patched in place.
std::string DisketteWithNameFields(const TempDir& dir, const std::vector<std::string>& fields) {
  const std::string image = dir / "names.img";
  MakeImage(image, "-F 12", 1440);
  test_support::WriteText(dir / "x", "x");
  // The names differ, so mcopy puts the files into slots 0, 1, 2 and so on without asking about an
  // overwrite.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    Mcopy(image, dir / "x", "A" + std::to_string(i + 1) + ".TXT");
#pragma GCC diagnostic pop
  }
  std::vector<std::uint8_t> bytes = test_support::ReadBytes(image);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Slot 0 starts at byte 9728 and slot 9 at 9728 + 9 * 32 = 10016. The checks that follow
    // confirm that the slot holds the expected file before it is patched.
    const std::size_t at = RootEntry(static_cast<int>(i));
    // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at) + 11),
              (i < 9 ? "A" + std::to_string(i + 1) + "      TXT"
                     : "A" + std::to_string(i + 1) + "     TXT"));
#pragma GCC diagnostic pop
    EXPECT_EQ(bytes[at + 11], dos::kAttrArchive);
    // The attribute comes right after the 11 name bytes, so a longer field would overwrite it.
    EXPECT_EQ(fields[i].size(), 11u) << i;
    std::copy(fields[i].begin(), fields[i].end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  test_support::WriteBytes(image, bytes);
  return image;
}

// Patches odd names straight into the root, since mtools would not write many of them, and expects
// the directory reader and the search to agree. The order of the cases matters: whatever follows
// the end mark is not listed.
TEST(FatImage, EveryNameByteIsListedAsDosListsIt) {
  struct Case {
    // Fields that contain zero bytes need the s suffix, because a plain literal would be cut at
    // the first zero.
    std::string field;  // the 11 bytes of the entry
    std::string name;   // what the search answers; "" when it answers nothing
  };
  using namespace std::string_literals;
  // clang-format off
  const std::vector<Case> cases = {
      {"A+B        ",            "A+B"},
      {"[X]     TXT",            "[X].TXT"},
      {"DEL\x7F    TXT",         "DEL\x7F.TXT"},
      {"\x01SMILEY TXT",         "\x01SMILEY.TXT"},
      {"ESC\x1B    TXT",         "ESC\x1B.TXT"},
      {"CR\r\n    TXT",          "CR\r\n.TXT"},
      {" LEAD   TXT",            " LEAD.TXT"},
      {"IN SIDE TXT",            "IN SIDE.TXT"},
      {"ZERO\0\0\0\0TXT"s,       "ZERO.TXT"},      // zero bytes pad like blanks
      {"        TXT",            "        .TXT"},  // a blank name part stays whole
      {"STAR*   TXT",            "STAR*.TXT"},
      {"NEXT    T?T",            "NEXT.T?T"},
      {"\x05IGMA   TXT",         "\xE5IGMA.TXT"},  // 05h stands for E5h
      {"lower   txt",            "LOWER.TXT"},     // small letters, which DOS never stores
      {"\xE5GONE   TXT",         ""},              // deleted
      {"\0END    TXT"s,          ""},              // end mark: nothing after it counts
      {"AFTER   TXT",            ""},
  };
  // clang-format on
  TempDir dir;
  std::vector<std::string> fields;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    fields.push_back(c.field);
    if (!c.name.empty()) expected.push_back(c.name);
  }
  const std::string image = DisketteWithNameFields(dir, fields);

  FatImageSource source(image);
  const auto entries = source.ReadDirectory();
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name);
  EXPECT_EQ(names, expected);

  DosDrives drives = DriveA(image);
  const std::vector<dos::SearchRecord> found = SearchAll(drives, "A:*.*");
  EXPECT_EQ(Names(found), expected);
  for (const dos::SearchRecord& r : found) EXPECT_EQ(r[21], dos::kAttrArchive) << DtaName(r);
  // A pattern with nothing after the dot matches names without an extension.
  EXPECT_EQ(Names(SearchAll(drives, "A:*.")), std::vector<std::string>{"A+B"});
  EXPECT_EQ(Names(SearchAll(drives, "A:[*.*")), std::vector<std::string>{"[X].TXT"});
  // The question mark matches both the X of TXT and a real question mark in a name, so A+B is the
  // one name left out.
  EXPECT_EQ(Names(SearchAll(drives, "A:*.T?T")).size(), expected.size() - 1);
}

TEST(FatImage, Dos1DisketteWithoutParameterBlock) {
  TempDir dir;
  const std::string image = dir / "dos1.img";
  MakeImage(image, "-F 12 -r 64 -s 1 -M 0xFE -g 1/8", 160);
  test_support::WriteText(dir / "c", "command");
  Mcopy(image, dir / "c", "COMMAND.COM");
  // Taken before the parameter block is cleared, so that mtools can still read the geometry from
  // it.
  const test_support::MdirView mdir = Mdir(image);
  ASSERT_TRUE(mdir.free_seen);
  std::vector<std::uint8_t> bytes = test_support::ReadBytes(image);
  // Clears bytes 3 to 61. The layout must now come from the media byte at the start of the FAT and
  // the size of the image.
  std::fill(bytes.begin() + 3, bytes.begin() + 62, 0);  // DOS 1 wrote no parameter block
  test_support::WriteBytes(image, bytes);
  DosDrives drives = DriveA(image);
  EXPECT_EQ(Names(SearchAll(drives, "A:*.*")), std::vector<std::string>{"COMMAND.COM"});
  EXPECT_EQ(drives.DiskFreeBytes(1), mdir.free_bytes);
  // 320 sectors less 1 boot sector, 2 for the FATs and 4 for the 64 root entries leave 313.
  EXPECT_EQ(mdir.free_bytes, 312u * 512u);  // 313 clusters, one taken

  // The same bytes with another media byte, or another size, are no diskette.
  std::vector<std::uint8_t> wrong_media = bytes;
  // Byte 512 is the first byte of the FAT in sector 1, where this format holds FEh.
  wrong_media[512] = 0xFD;
  dos::MemoryVolume a(wrong_media);
  EXPECT_FALSE(dos::ReadFatRoot(a));
  std::vector<std::uint8_t> wrong_size = bytes;
  // Grows the image with zero bytes. The media byte still says FEh, but the size no longer goes
  // with it.
  wrong_size.resize(170 * 1024);
  dos::MemoryVolume b(wrong_size);
  EXPECT_FALSE(dos::ReadFatRoot(b));
}

}  // namespace
}  // namespace quentaro::host
