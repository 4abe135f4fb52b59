// The TeleDisk decoder on files dsktrans writes from raw images: each gives
// back the raw image's bytes and its geometry; damage anywhere in a file
// (cut short, a flipped byte, a sector recorded without its data) gives a
// message and no image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containers/container_fixtures.h"
#include "containers/sector_formats.h"
#include "dos/little_endian.h"

namespace quentaro::containers {
namespace {

using test_support::ReadBytes;
using test_support::TempDir;

// Where dsktrans puts the first track's first sector header, in a file
// without a comment: after the image header and the track header.
constexpr std::size_t kFirstSectorHeader = 12 + 4;

class TeleDiskTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const TempDir& d = *dir_;
    test_support::MakeFixtureDisk(d, d / "fat1440.img", "BIGDISK", test_support::kFixtureFiles);
    test_support::MakeFixtureDisk(d, d / "fat360.img", "SMALLDISK", {"ONE.TXT", "TWO.TXT"}, "-F 12",
                                  360);
    test_support::Dsktrans(d / "fat1440.img", "tele", d / "fat1440.td0");
    test_support::Dsktrans(d / "fat360.img", "tele", d / "fat360.td0");
    // No parameter block, so the whole image is kept and compared: blocks of
    // zeros, of a 2-byte pattern and of bytes that do not repeat, which the
    // file codes each its own way; and a comment.
    std::vector<std::uint8_t> mixed(737280);
    for (std::size_t i = 0; i < mixed.size(); ++i) {
      const std::size_t block = i / 1536;
      mixed[i] = block % 3 == 0   ? 0
                 : block % 3 == 1 ? static_cast<std::uint8_t>(i % 2 == 0 ? 0xE5 : 0xF6)
                                  : static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    }
    test_support::WriteBytes(d / "mixed720.img", mixed);
    test_support::InDir(d,
                        "dsktrans -itype raw -otype tele -format pcw720 -comment 'Backup of "
                        "the mixed disk' mixed720.img mixed720.td0");
    for (const char* name : {"fat1440", "fat360", "mixed720"}) {
      const std::vector<std::uint8_t> normal = ReadBytes(d / (std::string(name) + ".td0"));
      test_support::WriteBytes(d / (std::string(name) + "-literal.td0"),
                               test_support::ToAdvancedTeleDisk(normal));
      test_support::WriteBytes(
          d / (std::string(name) + "-matched.td0"),
          test_support::ToAdvancedTeleDisk(normal, test_support::LzhufMatches::Sought));
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string Path(const std::string& name) { return *dir_ / name; }

  static TempDir* dir_;
};

TempDir* TeleDiskTest::dir_ = nullptr;

TEST_F(TeleDiskTest, EachFileGivesTheRawImageItWasMadeFrom) {
  struct Case {
    const char* td0;
    const char* raw;
    host::DisketteGeometry geometry;
    bool advanced;
    bool read_back;  // dsktrans reads the file back to the raw image too
  };
  // clang-format off
  const Case cases[] = {
      {"fat1440.td0",          "fat1440.img",  {80, 2, 18, 512}, false, true},
      {"fat360.td0",           "fat360.img",   {40, 2, 9, 512},  false, true},
      {"mixed720.td0",         "mixed720.img", {80, 2, 9, 512},  false, false},
      {"fat1440-literal.td0",  "fat1440.img",  {80, 2, 18, 512}, true,  false},
      {"fat1440-matched.td0",  "fat1440.img",  {80, 2, 18, 512}, true,  true},
      {"fat360-matched.td0",   "fat360.img",   {40, 2, 9, 512},  true,  true},
      {"mixed720-literal.td0", "mixed720.img", {80, 2, 9, 512},  true,  false},
      {"mixed720-matched.td0", "mixed720.img", {80, 2, 9, 512},  true,  false},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> raw = ReadBytes(Path(c.raw));
    const SectorRead read = ReadTeleDisk(ReadBytes(Path(c.td0)));
    ASSERT_TRUE(read.image) << "case: " << c.td0 << ": " << read.error;
    EXPECT_FALSE(read.unsupported) << "case: " << c.td0;
    const host::DisketteImage& image = *read.image;
    EXPECT_EQ(image.kind, c.advanced ? "TeleDisk (advanced compression)" : "TeleDisk")
        << "case: " << c.td0;
    EXPECT_EQ(image.size, raw.size()) << "case: " << c.td0;
    EXPECT_EQ(image.geometry.cylinders, c.geometry.cylinders) << "case: " << c.td0;
    EXPECT_EQ(image.geometry.heads, c.geometry.heads) << "case: " << c.td0;
    EXPECT_EQ(image.geometry.sectors, c.geometry.sectors) << "case: " << c.td0;
    EXPECT_EQ(image.geometry.sector_bytes, c.geometry.sector_bytes) << "case: " << c.td0;
    ASSERT_FALSE(image.bytes.empty()) << "case: " << c.td0;
    ASSERT_LE(image.bytes.size(), raw.size()) << "case: " << c.td0;
    EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), raw.begin()))
        << "case: " << c.td0;
    if (c.read_back) {
      const std::string back = Path(std::string(c.td0) + ".raw");
      test_support::InDir(
          *dir_, std::string("dsktrans -itype tele -otype raw ") + c.td0 + " " + c.td0 + ".raw");
      EXPECT_TRUE(ReadBytes(back) == raw) << "case: " << c.td0;
    }
  }
  // Without a parameter block every byte is kept.
  EXPECT_EQ(ReadTeleDisk(ReadBytes(Path("mixed720.td0"))).image->bytes.size(), 737280u);
  // The stream with matches is read through them: most of it is matches.
  EXPECT_LT(ReadBytes(Path("mixed720-matched.td0")).size() * 2,
            ReadBytes(Path("mixed720-literal.td0")).size());
}

TEST_F(TeleDiskTest, TheLzwCompressionOfTeleDisk1IsLeftToLibdsk) {
  std::vector<std::uint8_t> old = ReadBytes(Path("fat360-literal.td0"));
  old[4] = 0x10;  // made by TeleDisk 1.0
  const std::uint16_t crc = test_support::TeleDiskCrc(old.data(), 10);
  old[10] = static_cast<std::uint8_t>(crc & 0xFF);
  old[11] = static_cast<std::uint8_t>(crc >> 8);
  const SectorRead read = ReadTeleDisk(old);
  EXPECT_TRUE(read.unsupported);
  EXPECT_FALSE(read.image);
}

// The file with its track header at `at` renumbered to `cylinder`, its CRC
// made anew so only the numbering is wrong.
std::vector<std::uint8_t> WithTrackMoved(std::vector<std::uint8_t> td0, std::size_t at,
                                         std::uint8_t cylinder) {
  td0[at + 1] = cylinder;
  td0[at + 3] = static_cast<std::uint8_t>(test_support::TeleDiskCrc(&td0[at], 3) & 0xFF);
  return td0;
}

// The file with one sector recorded as TeleDisk records a sector that DOS
// does not use: flag 10h, and no data block. The file has no comment.
std::vector<std::uint8_t> WithSectorLeftOut(std::vector<std::uint8_t> td0, unsigned cylinder,
                                            unsigned head, unsigned sector) {
  std::size_t at = 12;
  while (at + 4 <= td0.size() && td0[at] != 0xFF) {
    const unsigned count = td0[at];
    const bool track = td0[at + 1] == cylinder && td0[at + 2] == head;
    at += 4;
    for (unsigned s = 0; s < count; ++s) {
      const std::size_t header = at;
      at += 6;
      const std::size_t block = 2 + dos::Le16(td0, at);
      if (track && td0[header + 2] == sector) {
        td0[header + 4] = 0x10;
        td0.erase(td0.begin() + static_cast<std::ptrdiff_t>(at),
                  td0.begin() + static_cast<std::ptrdiff_t>(at + block));
        return td0;
      }
      at += block;
    }
  }
  ADD_FAILURE() << "no sector " << sector << " of cylinder " << cylinder << ", head " << head;
  return td0;
}

// Images made with "DOS allocated sectors only" leave out the sectors of
// free clusters: such a sector is taken past the image's leading part, and
// is damage inside it (the boot sector, FATs and root directory are always
// in use).
TEST_F(TeleDiskTest, ASectorLeftOutAsUnusedIsTakenOnlyPastTheLeadingPart) {
  const std::vector<std::uint8_t> td0 = ReadBytes(Path("fat1440.td0"));
  const SectorRead data_area = ReadTeleDisk(WithSectorLeftOut(td0, 79, 1, 18));
  ASSERT_TRUE(data_area.image) << data_area.error;
  EXPECT_TRUE(test_support::HoldsImage(*data_area.image, ReadBytes(Path("fat1440.img"))));
  const SectorRead fat = ReadTeleDisk(WithSectorLeftOut(td0, 0, 0, 2));
  EXPECT_FALSE(fat.image);
  EXPECT_EQ(fat.error, "sector 2 of cylinder 0, head 0 is recorded without its data");
}

TEST_F(TeleDiskTest, DamageAnywhereGivesAMessageAndNoImage) {
  const std::vector<std::uint8_t> td0 = ReadBytes(Path("fat1440.td0"));
  const std::vector<std::uint8_t> commented = ReadBytes(Path("mixed720.td0"));
  const std::vector<std::uint8_t> advanced = ReadBytes(Path("fat1440-matched.td0"));
  const std::vector<std::uint8_t> advanced_commented = ReadBytes(Path("mixed720-literal.td0"));
  auto cut = [](std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
  };
  auto flip = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t bits) {
    bytes[at] ^= bits;
    return bytes;
  };
  auto set = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  const std::size_t flags = kFirstSectorHeader + 4;
  const std::size_t number = kFirstSectorHeader + 2;
  // The first sector's data: 3 bytes of data header, then 2 of the first
  // run-length block and the boot sector's first bytes.
  const std::size_t boot_byte = kFirstSectorHeader + 6 + 3 + 2 + 4;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* error;
  };
  const Case cases[] = {
      {"cut in the image header", cut(td0, 6), "cut short in its header"},
      {"cut in the first track header", cut(td0, 14), "cut short in a track header"},
      {"cut in a sector header", cut(td0, kFirstSectorHeader + 3),
       "cut short in cylinder 0, head 0"},
      {"cut in the middle", cut(td0, td0.size() / 2), "cut short in cylinder "},
      {"cut before the end record", cut(td0, td0.size() - 4),
       "cut short after cylinder 79, head 1"},
      {"cut in the comment", cut(commented, 20), "cut short in its comment"},
      {"image header byte flipped", flip(td0, 5, 0x01), "header CRC does not match"},
      {"comment byte flipped", flip(commented, 25, 0x20), "comment CRC does not match"},
      {"track header byte flipped", flip(td0, 13, 0x04),
       "the header of cylinder 4, head 0 does not match its CRC"},
      {"sector data byte flipped", flip(td0, boot_byte, 0x10),
       "the data of sector 1 of cylinder 0, head 0 does not match its CRC"},
      {"sector without data", set(td0, flags, 0x20),
       "sector 1 of cylinder 0, head 0 is recorded without its data"},
      {"sector skipped as unallocated", set(td0, flags, 0x10),
       "sector 1 of cylinder 0, head 0 is recorded without its data"},
      {"sector read with a CRC error", set(td0, flags, 0x02),
       "sector 1 of cylinder 0, head 0 was read with a CRC error"},
      {"sector number twice", set(td0, number, 2),
       "sector 2 of cylinder 0, head 0 is recorded twice"},
      {"sector number past the track", set(td0, number, 19),
       "cylinder 0, head 0 holds a sector numbered 19 (1 to 18 expected)"},
      {"sector numbered 0", set(td0, number, 0),
       "cylinder 0, head 0 holds a sector numbered 0 (1 to 18 expected)"},
      {"track there twice", WithTrackMoved(td0, 12, 1), "cylinder 1, head 0 is recorded twice"},
      {"track missing", WithTrackMoved(td0, 12, 80), "cylinder 0, head 0 is missing"},
      {"LZHUF stream cut in the middle", cut(advanced, advanced.size() / 2),
       "cut short in cylinder "},
      {"LZHUF stream cut in its first track", cut(advanced, 40), "cut short in cylinder 0, head 0"},
      {"LZHUF stream cut in the last track", cut(advanced, advanced.size() - 6),
       "cut short in cylinder 79, head 1"},
      {"LZHUF stream cut in the comment", cut(advanced_commented, 20), "cut short in its comment"},
      {"LZHUF stream byte flipped", flip(advanced, advanced.size() / 3, 0x40), ""},
      {"unknown data coding", set(td0, kFirstSectorHeader + 6 + 2, 7),
       "the data of sector 1 of cylinder 0, head 0 has an unknown coding 7"},
  };
  for (const Case& c : cases) {
    const SectorRead read = ReadTeleDisk(c.file);
    EXPECT_FALSE(read.image) << "case: " << c.name;
    EXPECT_FALSE(read.unsupported) << "case: " << c.name;
    EXPECT_EQ(read.error.substr(0, std::string(c.error).size()), c.error) << "case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::containers
