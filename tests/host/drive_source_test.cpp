/*
 * Exercises the drive layer from the DOS-style search calls down to the folders and images behind
 * them. The DosDrives tests mostly run on in-memory drives whose contents change between calls,
 * which shows when a drive is read and what a search keeps; the later tests use real folders, FAT
 * images, pipes and devices in a temporary directory. A search begins with FindFirst, continues
 * with FindNext, and delivers each match in one transfer area that the next match overwrites. An
 * unreadable directory is an empty optional, distinct from an empty list, and the tests hold the
 * two apart throughout.
 */
#include "host/drives/drive_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/drives/dos_drives.h"
#include "host/drives/folder_source.h"
#include "platform/platform.h"
#include "support/drive_test_support.h"
#include "support/run_with_deadline.h"

namespace quentaro::host {
namespace {

using test_support::TempDir;

// A drive whose directory the test sets, and which counts its readings.
class ListedDrive : public DriveSource {
 public:
  // Without a value the drive cannot be read; an empty vector is a readable drive with no files.
  // Tests change this between calls to imitate a diskette being swapped or removed.
  std::optional<std::vector<dos::DirEntry>> entries;
  std::optional<std::uint64_t> free_bytes;
  // Counts directory readings only, failed ones included; asking for the free space leaves it
  // alone.
  int reads = 0;

  std::optional<std::vector<dos::DirEntry>> ReadDirectory() override {
    ++reads;
    return entries;
  }
  std::optional<std::uint64_t> FreeBytes() override { return free_bytes; }
};

// The default attribute is the one most searches here ask for, so an entry given only a name is
// found by them.
dos::DirEntry Entry(std::string name, std::uint8_t attribute = dos::kAttrArchive,
                    std::uint32_t size = 0, std::uint16_t date = 0, std::uint16_t time = 0) {
  dos::DirEntry e;
  e.name = std::move(name);
  e.attribute = attribute;
  e.size = size;
  e.date = date;
  e.time = time;
  return e;
}

// The two pointers borrow the drives that dos owns, so a test can alter a drive after handing it
// over. They must not be used once dos is gone.
struct Drives {
  ListedDrive* a;
  ListedDrive* b;
  DosDrives dos;
};

Drives MakeDrives() {
  auto a = std::make_unique<ListedDrive>();
  auto b = std::make_unique<ListedDrive>();
  // The plain pointers have to be taken before the moves below, which leave both unique_ptrs null.
  ListedDrive* pa = a.get();
  ListedDrive* pb = b.get();
  return Drives{pa, pb, DosDrives(std::move(a), std::move(b))};
}

// Stops at the first zero byte, so it relies on the name in the record being zero-terminated.
std::string DtaName(const dos::SearchRecord& r) {
  return std::string(reinterpret_cast<const char*>(r.data()) + dos::kSearchNameOffset);
}

TEST(DosDrives, FillsTheTransferAreaAsDosLaysItOut) {
  Drives d = MakeDrives();
  // The size, date and time have differing bytes, so a swapped byte or field shows. Each is stored
  // low byte first: the size 0x12345678 must appear as 78 56 34 12 from offset 26, after the time
  // at 22 and the date at 24.
  d.a->entries = std::vector<dos::DirEntry>{
      Entry("AUTOEXEC.BAT", dos::kAttrArchive | dos::kAttrReadOnly, 0x12345678, 0xABCD, 0x4321),
      Entry("A.B")};
  ASSERT_EQ(d.dos.FindFirst("A:*.*", dos::kAttrArchive), 0);
  const dos::SearchRecord& dta = d.dos.DiskTransferArea();
  EXPECT_EQ(dta[21], dos::kAttrArchive | dos::kAttrReadOnly);
  EXPECT_EQ(dta[22], 0x21);
  EXPECT_EQ(dta[23], 0x43);
  EXPECT_EQ(dta[24], 0xCD);
  EXPECT_EQ(dta[25], 0xAB);
  EXPECT_EQ(dta[26], 0x78);
  EXPECT_EQ(dta[27], 0x56);
  EXPECT_EQ(dta[28], 0x34);
  EXPECT_EQ(dta[29], 0x12);
  // Eight characters, a dot and three more make 12, the longest 8.3 name: it fills offsets 30 to
  // 41 and leaves 42 for the terminating zero.
  EXPECT_EQ(std::string(dta.begin() + 30, dta.begin() + 42), "AUTOEXEC.BAT");
  EXPECT_EQ(dta[42], 0);

  ASSERT_EQ(d.dos.FindNext(), 0);
  // dta is a reference, so it shows the second match without being fetched again.
  EXPECT_EQ(DtaName(dta), "A.B");
  for (std::size_t i = 33; i < 43; ++i) EXPECT_EQ(dta[i], 0) << i;  // no trace of the last name
  EXPECT_EQ(dta[26], 0);
}

TEST(DosDrives, FailuresAnswerDosCodesAndLeaveTheTransferArea) {
  Drives d = MakeDrives();
  d.a->entries = std::vector<dos::DirEntry>{Entry("ONE.TXT"), Entry("TWO.BAT")};
  d.b->entries = std::nullopt;  // no diskette in B:
  ASSERT_EQ(d.dos.FindFirst("A:ONE.TXT", dos::kAttrArchive), 0);
  // A copy, not a reference: it has to keep the record of the successful search while the failing
  // ones run.
  const dos::SearchRecord before = d.dos.DiskTransferArea();

  // Path not found covers a missing drive letter, an unknown or unreadable drive and any
  // subdirectory; file not found means the drive was read but nothing matched. Hence "A" and "A:"
  // differ: the first names no drive, the second names a readable one with an empty pattern.
  struct Case {
    const char* pattern;
    int result;
  };
  // clang-format off
  const Case cases[] = {
      {"A:*.COM",      dos::kDosFileNotFound},
      {"B:*.*",        dos::kDosPathNotFound},
      {"C:*.*",        dos::kDosPathNotFound},
      {"*.*",          dos::kDosPathNotFound},
      {"A",            dos::kDosPathNotFound},
      {"",             dos::kDosPathNotFound},
      {"A:SUB\\*.*",   dos::kDosPathNotFound},
      {"A:\\SUB\\*.*", dos::kDosPathNotFound},
      {"A:../*.*",     dos::kDosPathNotFound},
      {"A:",           dos::kDosFileNotFound},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(d.dos.FindFirst(c.pattern, dos::kAttrArchive), c.result) << "case: " << c.pattern;
    EXPECT_EQ(d.dos.DiskTransferArea(), before) << "case: " << c.pattern;
    EXPECT_EQ(d.dos.FindNext(), dos::kDosNoMoreFiles) << "case: " << c.pattern;
    EXPECT_EQ(d.dos.DiskTransferArea(), before) << "case: " << c.pattern;
  }

  // Matches the second entry only, so the search runs off the end of the directory; asking again
  // after that must give the same answer.
  ASSERT_EQ(d.dos.FindFirst("A:*.BAT", dos::kAttrArchive), 0);
  const dos::SearchRecord last = d.dos.DiskTransferArea();
  EXPECT_EQ(d.dos.FindNext(), dos::kDosNoMoreFiles);
  EXPECT_EQ(d.dos.FindNext(), dos::kDosNoMoreFiles);
  EXPECT_EQ(d.dos.DiskTransferArea(), last);

  // With neither drive present, and no search ever begun, the calls must still answer with codes.
  DosDrives empty(std::nullopt, std::nullopt);
  EXPECT_EQ(empty.FindNext(), dos::kDosNoMoreFiles);
  EXPECT_EQ(empty.FindFirst("A:*.*", dos::kAttrArchive), dos::kDosPathNotFound);
  EXPECT_EQ(empty.DiskFreeBytes(1), std::nullopt);
}

TEST(DosDrives, EachFindFirstReadsTheDriveAfresh) {
  Drives d = MakeDrives();
  d.b->entries = std::vector<dos::DirEntry>{Entry("OLD.TXT")};
  ASSERT_EQ(d.dos.FindFirst("b:*.*", dos::kAttrArchive), 0);  // either case of drive letter
  EXPECT_EQ(DtaName(d.dos.DiskTransferArea()), "OLD.TXT");
  // The first search had a single match. If FindNext looked at the drive again it would find one
  // of these new names instead of ending.
  d.b->entries = std::vector<dos::DirEntry>{Entry("NEW.TXT"), Entry("MORE.TXT")};
  // The search under way keeps the directory it read.
  EXPECT_EQ(d.dos.FindNext(), dos::kDosNoMoreFiles);
  ASSERT_EQ(d.dos.FindFirst("B:\\*.*", dos::kAttrArchive), 0);  // the root named explicitly
  EXPECT_EQ(DtaName(d.dos.DiskTransferArea()), "NEW.TXT");
  ASSERT_EQ(d.dos.FindNext(), 0);
  EXPECT_EQ(DtaName(d.dos.DiskTransferArea()), "MORE.TXT");
  // Two FindFirst calls, two readings: the FindNext calls add none, and drive A is not touched by
  // searches on B.
  EXPECT_EQ(d.b->reads, 2);
  EXPECT_EQ(d.a->reads, 0);
}

TEST(DosDrives, FreeSpaceIn64Bits) {
  Drives d = MakeDrives();
  d.a->free_bytes = 5ULL << 30;  // a folder on a large disk: more than 32 bits hold
  d.b->free_bytes = std::nullopt;
  // Drives are numbered from 1 for A. 5 << 30 is 5368709120, above the 32-bit maximum of
  // 4294967295, so a narrowed result would not compare equal. Numbers 0 and 3 name no drive and
  // get no value.
  EXPECT_EQ(d.dos.DiskFreeBytes(1), 5ULL << 30);
  EXPECT_EQ(d.dos.DiskFreeBytes(2), std::nullopt);
  EXPECT_EQ(d.dos.DiskFreeBytes(0), std::nullopt);
  EXPECT_EQ(d.dos.DiskFreeBytes(3), std::nullopt);
}

// A job reads its diskette once and labels what it read: a source that goes
// away, or changes, after that reading does not change the label, and one
// whose directory or free space cannot be read is no diskette at all.
TEST(ReadDriveOnce, WhatOneReadingFoundOrNothing) {
  struct Case {
    const char* name;
    std::optional<std::vector<dos::DirEntry>> entries;
    std::optional<std::uint64_t> free_bytes;
    // Whether a reading is expected to succeed; if not, ReadDriveOnce returns null.
    bool read;
  };
  const Case cases[] = {
      {"a diskette", std::vector<dos::DirEntry>{Entry("ONE.TXT"), Entry("TWO.BAT")}, 1024, true},
      {"an empty diskette", std::vector<dos::DirEntry>{}, 1457664, true},
      {"no directory", std::nullopt, 1024, false},
      {"no free space", std::vector<dos::DirEntry>{Entry("ONE.TXT")}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    ListedDrive source;
    source.entries = c.entries;
    source.free_bytes = c.free_bytes;
    const std::unique_ptr<DriveSource> once = ReadDriveOnce(source);
    ASSERT_EQ(once != nullptr, c.read) << "case: " << c.name;
    if (!once) continue;
    // Gone after the reading.
    source.entries = std::nullopt;
    // With both answers withdrawn from the source, only values kept from the first reading can
    // satisfy the checks below; the case itself still holds the expected ones.
    source.free_bytes = std::nullopt;
    const auto entries = once->ReadDirectory();
    ASSERT_TRUE(entries.has_value()) << "case: " << c.name;
    ASSERT_EQ(entries->size(), c.entries->size()) << "case: " << c.name;
    for (std::size_t i = 0; i < entries->size(); ++i) {
      EXPECT_EQ((*entries)[i].name, (*c.entries)[i].name) << "case: " << c.name;
    }
    EXPECT_EQ(once->FreeBytes(), c.free_bytes) << "case: " << c.name;
    // Reading the directory through the kept copy must not have gone back to the source.
    EXPECT_EQ(source.reads, 1) << "case: " << c.name;
  }
}

// A folder that may be listed but not entered (no search permission) shows
// its names but not what they are: it cannot be read, and a search on it
// fails as on a drive without a diskette, never as on an empty one. Root
// may enter anything, so the folders are tried as an unprivileged user.
TEST(FolderSource, AFolderThatCannotBeEnteredIsUnreadableNotEmpty) {
  TempDir dir;
  // The unprivileged user has to pass through the parent directory; otherwise every folder would
  // look unreadable, whatever its own mode.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  struct Case {
    const char* name;
    std::filesystem::perms mode;
    bool has_file;
    // "none 3" is no directory and path not found, "0 2" an empty directory and file not found, "1
    // 0" one entry and a successful search.
    const char* expected;  // entries read (or "none") and the find-first answer
  };
  const Case cases[] = {
      {"listed, not entered", std::filesystem::perms(0444), true, "none 3"},
      {"entered, not listed", std::filesystem::perms(0111), true, "none 3"},
      {"open and empty", std::filesystem::perms(0755), false, "0 2"},
      {"open with a file", std::filesystem::perms(0755), true, "1 0"},
  };
  for (const Case& c : cases) {
    const std::string folder = dir / c.name;
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // The file goes in before the mode is set, since some of these modes would keep an ordinary
    // owner from creating it.
    if (c.has_file) test_support::WriteText(folder + "/GAME.EXE", "MZ");
    std::filesystem::permissions(folder, c.mode);
    const auto seen = test_support::RunAsUnprivilegedUser(
        [&] {
          const auto entries = FolderSource(folder).ReadDirectory();
          // Built from the path, so the same folder is also tried through the drive layer and its
          // DOS answer.
          DosDrives drives(folder, std::nullopt);
          return (entries ? std::to_string(entries->size()) : std::string("none")) + " " +
                 std::to_string(drives.FindFirst("A:*.*", dos::kAttrArchive));
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(seen.has_value()) << "case: " << c.name;
    EXPECT_EQ(*seen, c.expected) << "case: " << c.name;
  }
}

TEST(OpenDriveSource, WhatThePathHoldsNow) {
  TempDir dir;
  const std::string path = dir / "drive";
  // Opened while nothing exists at the path, then kept for the whole test: the same source must
  // follow the path as it becomes a folder, an image and a plain text file.
  auto source = OpenDriveSource(path);
  EXPECT_FALSE(source->ReadDirectory()) << "missing path";
  EXPECT_FALSE(source->FreeBytes()) << "missing path";

  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  test_support::WriteText(path + "/FOLDER.TXT", "f");
  auto entries = source->ReadDirectory();
  ASSERT_TRUE(entries && entries->size() == 1);
  EXPECT_EQ((*entries)[0].name, "FOLDER.TXT");
  EXPECT_TRUE(source->FreeBytes());

  std::filesystem::remove_all(path);
  test_support::MakeImage(path, "-F 12", 720);
  test_support::WriteText(dir / "host.txt", "image");
  test_support::Mcopy(path, dir / "host.txt", "IMAGE.TXT");
  entries = source->ReadDirectory();
  ASSERT_TRUE(entries && entries->size() == 1);
  EXPECT_EQ((*entries)[0].name, "IMAGE.TXT");
  // The expected figure comes from listing the image with a separate tool, not from the code under
  // test.
  EXPECT_EQ(source->FreeBytes(), test_support::Mdir(path).free_bytes);

  test_support::WriteText(path, "just some text, no boot sector");
  EXPECT_FALSE(source->ReadDirectory()) << "not an image";
  EXPECT_FALSE(source->FreeBytes()) << "not an image";
}

TEST(OpenDriveSource, PipesAndCharacterDevicesAreNoDiskette) {
  TempDir dir;
  const std::string pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  // Opening a pipe for reading would wait for a writer: it must not.
  for (const std::string& path : {pipe, std::string("/dev/null"), std::string("/dev/zero")}) {
    // /dev/null ends at once and /dev/zero never ends, so reading either as an image would be
    // wrong in different ways.
    auto source = OpenDriveSource(path);
    EXPECT_FALSE(source->ReadDirectory()) << path;
    EXPECT_FALSE(source->FreeBytes()) << path;
  }
}

// Everything that could betray a write: the bytes, the size, the mode and
// both time stamps of every file, and of the folder itself.
std::string Fingerprint(const std::string& path) {
  std::string print;
  auto add = [&print](const std::filesystem::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    print += p.string() + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mode) +
             ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
             ":" + std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec) +
             ":";
    if (S_ISREG(st.st_mode)) {
      const auto bytes = test_support::ReadBytes(p.string());
      std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
      for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ULL;
      print += std::to_string(hash);
    }
    print += "\n";
  };
  add(path);
  if (std::filesystem::is_directory(path)) {
    for (const auto& e : std::filesystem::directory_iterator(path)) add(e.path());
  }
  return print;
}

TEST(DosDrives, NeverWritesToADrive) {
  TempDir dir;
  const std::string image = dir / "disk.img";
  test_support::MakeImage(image, "-F 12 -n KEEP", 1440);
  test_support::WriteText(dir / "host.txt", "content");
  test_support::Mcopy(image, dir / "host.txt", "ONE.TXT");
  test_support::Mcopy(image, dir / "host.txt", "Long File Name.txt");
  const std::string folder = dir / "folder";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  test_support::WriteText(folder + "/readme.txt", "a");
  test_support::WriteText(folder + "/Long File Name.txt", "b");
  test_support::WriteText(folder + "/locked.com", "c");
  ::chmod((folder + "/locked.com").c_str(), 0444);
  // Taken only after all the setup, since even the chmod above moves a file's change time.
  const std::string image_before = Fingerprint(image);
  const std::string folder_before = Fingerprint(folder);

  DosDrives drives(image, folder);
  int found = 0;
  for (int round = 0; round < 20; ++round) {
    for (const char* pattern : {"A:*.*", "B:*.*", "A:*.TXT", "B:LOCKED.COM"}) {
      // 0x3F sets all six DOS attribute bits, so the volume label counts as a match as well as the
      // files.
      for (int r = drives.FindFirst(pattern, 0x3F); r == 0; r = drives.FindNext()) ++found;
    }
    EXPECT_TRUE(drives.DiskFreeBytes(1));
    EXPECT_TRUE(drives.DiskFreeBytes(2));
  }
  // The four patterns give 3, 3, 2 and 1 matches, 9 a round and 180 in all. Checking the total
  // proves that the searches really read the drives, without which unchanged fingerprints would
  // mean little.
  EXPECT_EQ(found, 20 * (3 + 3 + 2 + 1));  // label, two files; three files; two; one
  EXPECT_EQ(Fingerprint(image), image_before);
  EXPECT_EQ(Fingerprint(folder), folder_before);
}

}  // namespace
}  // namespace quentaro::host
