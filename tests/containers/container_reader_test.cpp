// The container reader on real files: every form gives back the sectors of
// the raw image it was made from, whatever the file is called; damaged,
// hostile and ambiguous files each give their message, and no source is
// ever changed by being read.
#include "containers/container_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "containers/container_fixtures.h"
#include "containers/lone_size.h"
#include "containers/source_bytes.h"
#include "host/drives/diskette_container.h"
#include "host/drives/fat_image_source.h"

namespace quentaro::containers {
namespace {

using test_support::Checksum;
using test_support::InDir;
using test_support::Quote;
using test_support::TempDir;

class ContainerReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    test_support::MakeEveryForm(*dir_);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string Path(const std::string& name) { return *dir_ / name; }

  static TempDir* dir_;
};

TempDir* ContainerReaderTest::dir_ = nullptr;

TEST_F(ContainerReaderTest, EveryFormGivesTheSectorsOfTheRawImage) {
  struct Case {
    const char* file;
    const char* kind;
    const char* member;
    const char* form;
  };
  // clang-format off
  const Case cases[] = {
      {"raw.imd",      "ImageDisk",                       "",         ""},
      {"raw.td0",      "TeleDisk",                        "",         ""},
      {"advanced.td0", "TeleDisk (advanced compression)", "",         ""},
      {"raw.cqm",      "CopyQM",                          "",         ""},
      {"raw.dsk",      "CPCEMU disk image",               "",         ""},
      {"raw.edsk",     "extended CPCEMU disk image",      "",         ""},
      {"disk.zip",     "raw image",                       "DISK.IMG", "zip archive"},
      {"photo.jpg",    "ImageDisk",                       "GAME.IMD", "zip archive"},
      {"disk.img.gz",  "raw image",                       "raw.img",  "gzip file"},
      {"raw.td0.xz",   "TeleDisk",                        "raw.td0",  "xz file"},
      {"raw.cqm.bz2",  "CopyQM",                          "raw.cqm",  "bzip2 file"},
      {"disk.7z",      "raw image",                       "DISK.IMG", "7z archive"},
      {"disk.tar",     "raw image",                       "DISK.IMG", "tar archive"},
      {"game.tgz",     "ImageDisk",                       "GAME.IMD", "tar archive (gzip)"},
      {"ppmd.7z",      "raw image",                       "DISK.IMG", "7z archive"},
      {"lzma.zip",     "raw image",                       "DISK.IMG", "zip archive"},
  };
  // clang-format on
  const std::vector<std::uint8_t> raw = test_support::ReadBytes(Path("raw.img"));
  for (const Case& c : cases) {
    const std::string before = Checksum(Path(c.file));
    const host::ContainerRead read = ReadContainer(Path(c.file), {});
    EXPECT_EQ(read.error, "") << "case: " << c.file;
    EXPECT_EQ(read.form, c.form) << "case: " << c.file;
    ASSERT_EQ(read.images.size(), 1u) << "case: " << c.file;
    const host::DisketteImage& image = read.images.front();
    EXPECT_EQ(image.kind, c.kind) << "case: " << c.file;
    EXPECT_EQ(image.member, c.member) << "case: " << c.file;
    EXPECT_EQ(image.geometry.cylinders, 80u) << "case: " << c.file;
    EXPECT_EQ(image.geometry.heads, 2u) << "case: " << c.file;
    EXPECT_EQ(image.geometry.sectors, 18u) << "case: " << c.file;
    EXPECT_EQ(image.geometry.sector_bytes, 512u) << "case: " << c.file;
    EXPECT_TRUE(test_support::HoldsImage(image, raw)) << "case: " << c.file;
    EXPECT_EQ(Checksum(Path(c.file)), before) << "case: " << c.file;
  }
}

// Whether the process has a shared library of this name mapped.
bool Mapped(const std::string& library) {
  const std::string maps =
      test_support::Capture("cat /proc/" + std::to_string(::getpid()) + "/maps");
  return maps.find("/" + library) != std::string::npos;
}

// Our own readers and the libarchive linked in read every archive and the
// common containers; Debian's shared libarchive is never mapped, and libdsk
// only for what our readers leave to it.
TEST_F(ContainerReaderTest, OnlyWhatOurReadersLeaveOpensTheLibraries) {
  // ctest runs each test in a process of its own; run with the others in
  // one, an earlier test may have opened libdsk.
  if (Mapped("libdsk.so.4")) {
    GTEST_SKIP() << "libdsk was opened by an earlier test in this process";
  }
  for (const char* file :
       {"raw.imd", "raw.td0", "advanced.td0", "raw.cqm", "disk.zip", "disk.7z", "disk.tar",
        "game.tgz", "raw.td0.xz", "raw.cqm.bz2", "disk.img.gz", "ppmd.7z", "lzma.zip"}) {
    EXPECT_EQ(ReadContainer(Path(file), {}).error, "") << file;
    EXPECT_FALSE(Mapped("libarchive.so")) << file;
    EXPECT_FALSE(Mapped("libdsk.so.4")) << file;
  }
  EXPECT_EQ(ReadContainer(Path("raw.dsk"), {}).error, "");
  EXPECT_TRUE(Mapped("libdsk.so.4"));
  EXPECT_FALSE(Mapped("libarchive.so"));
}

// ISA-L is opened by the first deflate stream read, not before: reading
// the other forms never maps it.
TEST_F(ContainerReaderTest, IsaLIsOpenedOnlyForADeflateStream) {
  if (Mapped("libisal.so.2")) {
    GTEST_SKIP() << "ISA-L was opened by an earlier test in this process";
  }
  for (const char* file : {"raw.imd", "raw.td0", "raw.cqm", "raw.td0.xz", "raw.cqm.bz2"}) {
    EXPECT_EQ(ReadContainer(Path(file), {}).error, "") << file;
    EXPECT_FALSE(Mapped("libisal.so.2")) << file;
  }
  EXPECT_EQ(ReadContainer(Path("disk.img.gz"), {}).error, "");
  EXPECT_TRUE(Mapped("libisal.so.2"));
}

// A lone compressed file's recorded size: exact for xz (over every stream
// of a file of several), the last member's for gzip, none for bzip2.
TEST_F(ContainerReaderTest, LoneFilesAreNamedByTheSizeTheyRecord) {
  const TempDir d;
  InDir(d, "head -c 1000 /dev/zero > a && head -c 2345 /dev/zero > b");
  InDir(d, "xz -c a > one.xz && xz -c b >> one.xz && gzip -c a > one.gz && gzip -c b >> one.gz");
  InDir(d, "bzip2 -c a > one.bz2 && head -c 20 one.xz > cut.xz");
  struct Case {
    const char* file;
    const char* form;
    std::optional<std::uint64_t> size;
  };
  const Case cases[] = {{"one.xz", "xz file", 3345},
                        {"one.gz", "gzip file", 2345},
                        {"one.bz2", "bzip2 file", std::nullopt},
                        {"cut.xz", "xz file", std::nullopt}};
  for (const Case& c : cases) {
    const auto bytes = test_support::ReadBytes(d / c.file);
    MemoryBytes source(bytes);
    EXPECT_EQ(LoneFileSize(source, c.form), c.size) << c.file;
  }
}

TEST_F(ContainerReaderTest, ADriveOnAContainerListsWhatTheRawImageLists) {
  host::UseContainerReader(&Reader());
  host::FatImageSource raw(Path("raw.img"));
  const auto raw_entries = raw.ReadDirectory();
  ASSERT_TRUE(raw_entries);
  ASSERT_EQ(raw_entries->size(), test_support::kFixtureFiles.size() + 1);  // and the volume label
  for (const char* file : {"raw.imd", "advanced.td0", "photo.jpg", "raw.cqm.bz2"}) {
    std::unique_ptr<host::DriveSource> source = host::OpenDriveSource(Path(file));
    const auto entries = source->ReadDirectory();
    ASSERT_TRUE(entries) << file << ": " << source->LastProblem();
    ASSERT_EQ(entries->size(), raw_entries->size()) << file;
    for (std::size_t i = 0; i < entries->size(); ++i) {
      EXPECT_EQ((*entries)[i].name, (*raw_entries)[i].name) << file;
      EXPECT_EQ((*entries)[i].attribute, (*raw_entries)[i].attribute) << file;
      EXPECT_EQ((*entries)[i].size, (*raw_entries)[i].size) << file;
    }
    EXPECT_EQ(source->FreeBytes(), raw.FreeBytes()) << file;
  }
  host::UseContainerReader(nullptr);
}

TEST_F(ContainerReaderTest, ASourceReadAgainShowsWhatTheFileHoldsNow) {
  const TempDir swap;
  const std::string path = swap / "drive.zip";
  const auto first = test_support::ReadBytes(Path("disk.zip"));
  InDir(swap, "cp " + Quote(Path("other.img")) + " OTHER.IMG && zip -q other.zip OTHER.IMG");
  const auto second = test_support::ReadBytes(swap / "other.zip");
  // Two stored zips of one name, whose bytes differ but not their size.
  InDir(swap, "mkdir a b && cp " + Quote(Path("raw.img")) + " a/DISK.IMG && cp " +
                  Quote(Path("other.img")) +
                  " b/DISK.IMG && (cd a && zip -q -0 -X ../a.zip DISK.IMG) && "
                  "(cd b && zip -q -0 -X ../b.zip DISK.IMG)");
  const auto stored_raw = test_support::ReadBytes(swap / "a.zip");
  const auto stored_other = test_support::ReadBytes(swap / "b.zip");
  ASSERT_EQ(stored_raw.size(), stored_other.size());
  struct Case {
    const std::vector<std::uint8_t>& file;
    const char* image;
  };
  // The same file given again, changed, and changed back: each read answers
  // what the file holds at that moment.
  const Case cases[] = {{first, "raw.img"},          {first, "raw.img"},
                        {second, "other.img"},       {first, "raw.img"},
                        {stored_raw, "raw.img"},     {stored_other, "other.img"},
                        {stored_other, "other.img"}, {stored_raw, "raw.img"}};
  for (const Case& c : cases) {
    test_support::WriteBytes(path, c.file);
    const host::ContainerRead read = ReadContainer(path, {});
    ASSERT_EQ(read.images.size(), 1u) << read.error;
    EXPECT_TRUE(
        test_support::HoldsImage(read.images.front(), test_support::ReadBytes(Path(c.image))))
        << "case: " << c.image;
  }
}

TEST_F(ContainerReaderTest, WithoutTheLibraryLinkedInTheModuleIsOpenedAndReadsTheSame) {
  std::string error;
  const host::ContainerReader* reader = host::GetContainerReader(error);
  ASSERT_NE(reader, nullptr) << error;
  EXPECT_NE(reader, &Reader());
  const host::ContainerRead read = reader->Read(Path("raw.td0.xz"), {});
  ASSERT_EQ(read.images.size(), 1u) << read.error;
  EXPECT_EQ(read.form, "xz file");
  EXPECT_TRUE(
      test_support::HoldsImage(read.images.front(), test_support::ReadBytes(Path("raw.img"))));
  EXPECT_EQ(reader->Read(Path("two.zip"), {}).error.substr(0, 32),
            "the zip archive holds 2 diskette");
}

TEST_F(ContainerReaderTest, AnArchiveOfSeveralImagesIsNamedAndEachCanBeChosen) {
  const host::ContainerRead only = ReadContainer(Path("two.zip"), {});
  EXPECT_EQ(only.error,
            "the zip archive holds 2 diskette images: DISK.IMG, OTHER.IMG "
            "(quentaro-label labels each of them)");
  EXPECT_TRUE(only.images.empty());

  const host::ContainerRead names =
      ReadContainer(Path("two.zip"), {.index = std::nullopt, .names_only = true});
  ASSERT_EQ(names.images.size(), 2u);
  EXPECT_EQ(names.images[0].member, "DISK.IMG");
  EXPECT_EQ(names.images[1].member, "OTHER.IMG");
  EXPECT_EQ(names.images[1].kind, "raw image");
  EXPECT_TRUE(names.images[1].bytes.empty());

  const host::ContainerRead second =
      ReadContainer(Path("two.zip"), {.index = 1, .names_only = false});
  ASSERT_EQ(second.images.size(), 1u) << second.error;
  EXPECT_TRUE(
      test_support::HoldsImage(second.images[0], test_support::ReadBytes(Path("other.img"))));
  EXPECT_EQ(ReadContainer(Path("two.zip"), {.index = 2, .names_only = false}).error,
            "the zip archive holds only 2 diskette image(s)");
}

// A look at the names of a file of one image names it without its sectors,
// whether or not the image reads sound; the reading of the image says
// whether it does.
TEST_F(ContainerReaderTest, TheNamesOfAFileOfOneImageAreGivenWhetherTheImageIsSoundOrNot) {
  const TempDir bad;
  InDir(bad, "cp " + Quote(Path("raw.img")) + " DISK.IMG && zip -q -0 stored.zip DISK.IMG");
  auto stored = test_support::ReadBytes(bad / "stored.zip");
  stored[stored.size() / 2] ^= 0xFF;  // deep in the image's data area: a CRC error
  test_support::WriteBytes(bad / "damaged.zip", stored);
  struct Case {
    std::string file;
    const char* kind;
    const char* member;
    bool sound;
  };
  const Case cases[] = {
      {Path("disk.zip"), "raw image", "DISK.IMG", true},
      {Path("disk.7z"), "raw image", "DISK.IMG", true},
      {Path("raw.cqm.bz2"), "CopyQM", "raw.cqm", true},
      {Path("raw.imd"), "ImageDisk", "", true},
      {bad / "damaged.zip", "raw image", "DISK.IMG", false},
  };
  for (const Case& c : cases) {
    const host::ContainerRead names =
        ReadContainer(c.file, {.index = std::nullopt, .names_only = true});
    EXPECT_EQ(names.error, "") << "case: " << c.file;
    ASSERT_EQ(names.images.size(), 1u) << "case: " << c.file;
    EXPECT_EQ(names.images[0].kind, c.kind) << "case: " << c.file;
    EXPECT_EQ(names.images[0].member, c.member) << "case: " << c.file;
    EXPECT_TRUE(names.images[0].bytes.empty()) << "case: " << c.file;
    const host::ContainerRead whole = ReadContainer(c.file, {});
    EXPECT_EQ(whole.error.empty(), c.sound) << "case: " << c.file << " says: " << whole.error;
  }
}

// The boot sector copied into a container at the place dsktrans put it:
// the first 512 bytes that start like the raw image's.
std::size_t BootSectorAt(const std::vector<std::uint8_t>& container,
                         const std::vector<std::uint8_t>& raw) {
  const auto at = std::search(container.begin(), container.end(), raw.begin(), raw.begin() + 64);
  return static_cast<std::size_t>(at - container.begin());
}

// An ImageDisk file whose sector record number `record` of the first track
// says the sector's data could not be read (type 0), its data left out.
std::vector<std::uint8_t> WithUnreadableSector(std::vector<std::uint8_t> imd, int record) {
  std::size_t at = static_cast<std::size_t>(std::find(imd.begin(), imd.end(), std::uint8_t{0x1A}) -
                                            imd.begin() + 1);
  const std::size_t sectors = imd[at + 3];
  const std::size_t size = std::size_t{128} << imd[at + 4];
  const std::uint8_t head = imd[at + 2];
  at += 5 + sectors + ((head & 0x80) ? sectors : 0) + ((head & 0x40) ? sectors : 0);
  for (int r = 0; r < record; ++r) {
    const std::uint8_t type = imd[at];
    at += 1 + (type == 0 ? 0 : (type % 2 == 0 ? 1 : size));
  }
  const std::uint8_t type = imd[at];
  const std::size_t data = type == 0 ? 0 : (type % 2 == 0 ? 1 : size);
  imd.erase(imd.begin() + static_cast<std::ptrdiff_t>(at + 1),
            imd.begin() + static_cast<std::ptrdiff_t>(at + 1 + data));
  imd[at] = 0;
  return imd;
}

TEST_F(ContainerReaderTest, DamagedAndHostileFilesGiveTheirMessage) {
  const TempDir bad;
  const auto imd = test_support::ReadBytes(Path("raw.imd"));
  const auto td0 = test_support::ReadBytes(Path("raw.td0"));
  const auto cqm = test_support::ReadBytes(Path("raw.cqm"));
  const auto zip = test_support::ReadBytes(Path("disk.zip"));
  const auto gz = test_support::ReadBytes(Path("disk.img.gz"));
  const auto raw = test_support::ReadBytes(Path("raw.img"));
  auto cut = [](std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
  };
  auto flip = [](std::vector<std::uint8_t> bytes, std::size_t at) {
    bytes[at] ^= 0xFF;
    return bytes;
  };
  // The boot sector in the ImageDisk file, saying 9 sectors a track where
  // the tracks hold 18.
  auto imd_nine = imd;
  imd_nine[BootSectorAt(imd, raw) + 24] = 9;

  test_support::WriteBytes(bad / "imd-header", cut(imd, 40));
  test_support::WriteBytes(bad / "imd-half", cut(imd, imd.size() / 2));
  test_support::WriteBytes(bad / "imd-end", cut(imd, imd.size() - 7));
  test_support::WriteBytes(bad / "imd-missing", WithUnreadableSector(imd, 3));
  test_support::WriteBytes(bad / "imd-geometry", imd_nine);
  test_support::WriteBytes(bad / "td0-header", cut(td0, 12));
  test_support::WriteBytes(bad / "td0-half", cut(td0, td0.size() / 2));
  test_support::WriteBytes(bad / "td0-flipped", flip(td0, 5));
  test_support::WriteBytes(bad / "cqm-half", cut(cqm, cqm.size() / 2));
  test_support::WriteBytes(bad / "cqm-flipped", flip(cqm, 20));
  test_support::WriteBytes(bad / "zip-half", cut(zip, zip.size() / 2));
  test_support::WriteBytes(bad / "gz-half", cut(gz, gz.size() / 2));
  test_support::WriteBytes(bad / "empty.zip",
                           {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  test_support::WriteText(bad / "text", "this is no diskette image\n");
  InDir(bad, "head -c 100M /dev/zero | tr '\\0' x | bzip2 -9 > bomb.bz2");
  InDir(bad, "head -c 100M /dev/zero > zeros && zip -q bomb.zip zeros && rm zeros");
  InDir(bad, "tar cf empty.tar --files-from /dev/null");
  InDir(bad, "echo hello > README.TXT && zip -q text.zip README.TXT");
  InDir(bad, "cp " + Quote(Path("raw.img")) + " DISK.IMG && zip -q -P secret locked.zip DISK.IMG");
  InDir(bad, "7z a -bd -psecret -mhe=on hidden.7z DISK.IMG");

  struct Case {
    const char* file;
    const char* message;  // what the error says (its start, or all of it)
  };
  // clang-format off
  const Case cases[] = {
      {"imd-header",   "damaged ImageDisk image: "},
      {"imd-half",     "damaged ImageDisk image: "},
      {"imd-end",      "damaged ImageDisk image: "},
      {"imd-missing",  "damaged ImageDisk image: sector 4 of cylinder 0, head 0 is recorded as unavailable"},
      {"imd-geometry", "damaged ImageDisk image: its boot sector describes 2 heads of 9 sectors a track, the image holds 2 of 18"},
      {"td0-header",   "damaged TeleDisk image: "},
      {"td0-half",     "damaged TeleDisk image: "},
      {"td0-flipped",  "damaged TeleDisk image: "},
      {"cqm-half",     "damaged CopyQM image: "},
      {"cqm-flipped",  "damaged CopyQM image: "},
      {"zip-half",     "damaged zip archive: "},
      {"gz-half",      "damaged gzip file: "},
      {"empty.zip",    "the zip archive holds no diskette image"},
      {"empty.tar",    "no readable FAT12 or FAT16 diskette in it, and no container or archive that holds one"},
      {"text.zip",     "the zip archive holds no diskette image"},
      {"text",         "no readable FAT12 or FAT16 diskette in it, and no container or archive that holds one"},
      {"bomb.bz2",     "bomb in the bzip2 file unpacks to more than 64 MiB"},
      {"bomb.zip",     "zeros in the zip archive is larger than 64 MiB"},
      {"locked.zip",   "DISK.IMG in the zip archive is encrypted: a password is needed"},
      {"hidden.7z",    "the 7z archive is encrypted: a password is needed"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::string path = bad / c.file;
    const std::string before = Checksum(path);
    const host::ContainerRead read = ReadContainer(path, {});
    EXPECT_TRUE(read.images.empty()) << "case: " << c.file;
    EXPECT_EQ(read.error.substr(0, std::string(c.message).size()), c.message)
        << "case: " << c.file << " says: " << read.error;
    EXPECT_EQ(Checksum(path), before) << "case: " << c.file;
  }
}

}  // namespace
}  // namespace quentaro::containers
