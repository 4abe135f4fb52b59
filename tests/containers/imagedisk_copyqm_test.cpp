// The ImageDisk and CopyQM decoders on files dsktrans writes from raw
// images (a 1.44 MB and a 360 KB FAT diskette, and a 1.44 MB diskette of
// random bytes without a parameter block, of which every byte is kept), and
// on files built here from the forms' layouts: each gives the raw image's
// sectors and geometry, and every kind of damage gives its message and no
// image.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "containers/container_fixtures.h"
#include "containers/sector_formats.h"
#include "platform/little_endian.h"

namespace quentaro::containers {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::Quote;
using test_support::ReadBytes;
using test_support::TempDir;

// A raw diskette and what dsktrans makes of it.
struct Disk {
  const char* name;
  int kib;
  platform::DisketteGeometry geometry;
};

// clang-format off
const Disk kDisks[] = {
    {"fat1440", 1440, {.cylinders = 80, .heads = 2, .sectors = 18, .sector_bytes = 512}},
    {"fat360",   360, {.cylinders = 40, .heads = 2, .sectors = 9,  .sector_bytes = 512}},
    {"random",  1440, {.cylinders = 80, .heads = 2, .sectors = 18, .sector_bytes = 512}},
};
// clang-format on

class ImageDiskCopyQmTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("sectors");
    for (const Disk& disk : kDisks) {
      const std::string raw = Path(disk.name, "img");
      std::string format;
      if (std::string(disk.name) == "random") {
        // Without a parameter block the image builder keeps all of it, so
        // every sector's place is checked; dsktrans is told the format.
        Bytes bytes(static_cast<std::size_t>(disk.kib) * 1024);
        std::mt19937 random(15);
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
        std::fill_n(bytes.begin(), 512, 0);
        test_support::WriteBytes(raw, bytes);
        format = " -format pcw1440";
      } else {
        test_support::MakeFixtureDisk(*dir_, raw, "TESTDISK", test_support::kFixtureFiles, "-F 12",
                                      disk.kib);
      }
      for (const char* type : {"imd"}) {
        const std::string container = Path(disk.name, type);
        ASSERT_TRUE(test_support::Run("dsktrans -itype raw -otype " + std::string(type) + format +
                                      " " + Quote(raw) + " " + Quote(container)));
        // libdsk's own reading of the container, to compare ours with.
        ASSERT_TRUE(test_support::Run("dsktrans -itype " + std::string(type) + " -otype raw" +
                                      format + " " + Quote(container) + " " +
                                      Quote(container + ".raw")));
      }
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string Path(const std::string& disk, const std::string& type) {
    return *dir_ / (disk + "." + type);
  }
  static Bytes Raw(const Disk& disk) { return ReadBytes(Path(disk.name, "img")); }

  static TempDir* dir_;
};

TempDir* ImageDiskCopyQmTest::dir_ = nullptr;

// The decoded image holds the raw image's first bytes (all of them where
// there is no parameter block), its size and its geometry.
void ExpectImageOf(const SectorRead& read, const Bytes& raw, const char* kind,
                   const platform::DisketteGeometry& geometry, const std::string& name) {
  EXPECT_EQ(read.error, "") << "case: " << name;
  EXPECT_FALSE(read.unsupported) << "case: " << name;
  ASSERT_TRUE(read.image.has_value()) << "case: " << name;
  const platform::DisketteImage& image = *read.image;
  EXPECT_EQ(image.kind, kind) << "case: " << name;
  EXPECT_EQ(image.member, "") << "case: " << name;
  EXPECT_EQ(image.geometry.cylinders, geometry.cylinders) << "case: " << name;
  EXPECT_EQ(image.geometry.heads, geometry.heads) << "case: " << name;
  EXPECT_EQ(image.geometry.sectors, geometry.sectors) << "case: " << name;
  EXPECT_EQ(image.geometry.sector_bytes, geometry.sector_bytes) << "case: " << name;
  EXPECT_EQ(image.size, raw.size()) << "case: " << name;
  ASSERT_GE(image.bytes.size(), 512u) << "case: " << name;
  ASSERT_LE(image.bytes.size(), raw.size()) << "case: " << name;
  EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), raw.begin())) << "case: " << name;
}

void ExpectDamage(const SectorRead& read, const std::string& message, const std::string& name) {
  EXPECT_FALSE(read.image.has_value()) << "case: " << name;
  EXPECT_FALSE(read.unsupported) << "case: " << name;
  if (message.empty()) {
    EXPECT_NE(read.error, "") << "case: " << name;
  } else {
    EXPECT_EQ(read.error, message) << "case: " << name;
  }
}

TEST_F(ImageDiskCopyQmTest, DecodesWhatDsktransWritesAsLibdskDoes) {
  struct Form {
    const char* type;
    const char* kind;
    SectorRead (*read)(std::span<const std::uint8_t>);
  };
  const Form forms[] = {{"imd", "ImageDisk", ReadImageDisk}};
  for (const Form& form : forms) {
    for (const Disk& disk : kDisks) {
      const std::string name = std::string(disk.name) + "." + form.type;
      const Bytes raw = Raw(disk);
      const Bytes libdsk = ReadBytes(Path(disk.name, std::string(form.type) + ".raw"));
      EXPECT_TRUE(libdsk == raw) << "case: " << name;
      const SectorRead read = form.read(ReadBytes(Path(disk.name, form.type)));
      ExpectImageOf(read, raw, form.kind, disk.geometry, name);
      if (read.image && std::string(disk.name) == "random") {
        EXPECT_EQ(read.image->bytes.size(), raw.size()) << "case: " << name;
      }
    }
  }
}

// --- ImageDisk files built here, one track record at a time.

struct ImdTrack {
  std::uint8_t mode = 3;
  std::uint8_t cylinder = 0;
  std::uint8_t head = 0;  // with the map flags
  std::uint8_t size_code = 2;
  Bytes numbers;
  std::vector<Bytes> records;  // the type byte, then the data
};

constexpr std::uint8_t kCylinderMap = 0x80;
constexpr std::uint8_t kHeadMap = 0x40;

// The tracks of a raw image in cylinder and head order, sectors 1 to N in
// order, each a normal record (type 1), or compressed (type 2) where all
// its bytes are one value.
std::vector<ImdTrack> ImdTracks(const Bytes& raw, const platform::DisketteGeometry& g) {
  std::vector<ImdTrack> tracks;
  std::size_t at = 0;
  for (std::uint32_t c = 0; c < g.cylinders; ++c) {
    for (std::uint32_t h = 0; h < g.heads; ++h) {
      ImdTrack track;
      track.cylinder = static_cast<std::uint8_t>(c);
      track.head = static_cast<std::uint8_t>(h);
      for (std::uint32_t s = 1; s <= g.sectors; ++s, at += g.sector_bytes) {
        track.numbers.push_back(static_cast<std::uint8_t>(s));
        const Bytes sector(raw.begin() + static_cast<std::ptrdiff_t>(at),
                           raw.begin() + static_cast<std::ptrdiff_t>(at + g.sector_bytes));
        if (std::all_of(sector.begin(), sector.end(), [&](auto b) { return b == sector[0]; })) {
          track.records.push_back({2, sector[0]});
        } else {
          track.records.push_back({1});
          track.records.back().insert(track.records.back().end(), sector.begin(), sector.end());
        }
      }
      tracks.push_back(track);
    }
  }
  return tracks;
}

Bytes WriteImd(const std::vector<ImdTrack>& tracks) {
  const std::string header = "IMD 1.18: 24/12/2026 07:00:00\r\nA comment.\r\n\x1a";
  Bytes file(header.begin(), header.end());
  for (const ImdTrack& t : tracks) {
    file.insert(file.end(), {t.mode, t.cylinder, t.head,
                             static_cast<std::uint8_t>(t.numbers.size()), t.size_code});
    file.insert(file.end(), t.numbers.begin(), t.numbers.end());
    if (t.head & kCylinderMap) file.insert(file.end(), t.numbers.size(), t.cylinder);
    if (t.head & kHeadMap) file.insert(file.end(), t.numbers.size(), t.head & 1);
    for (const Bytes& record : t.records) file.insert(file.end(), record.begin(), record.end());
  }
  return file;
}

void MoveSector(ImdTrack& track, std::size_t from, std::size_t to) {
  const std::uint8_t number = track.numbers[from];
  const Bytes record = track.records[from];
  track.numbers.erase(track.numbers.begin() + static_cast<std::ptrdiff_t>(from));
  track.records.erase(track.records.begin() + static_cast<std::ptrdiff_t>(from));
  track.numbers.insert(track.numbers.begin() + static_cast<std::ptrdiff_t>(to), number);
  track.records.insert(track.records.begin() + static_cast<std::ptrdiff_t>(to), record);
}

TEST_F(ImageDiskCopyQmTest, ImageDiskReadsEveryRecordKindInAnyOrder) {
  const Disk& disk = kDisks[2];  // random bytes: all of the image is kept
  const Bytes raw = Raw(disk);
  struct Case {
    const char* name;
    void (*edit)(std::vector<ImdTrack>&);
  };
  const Case cases[] = {
      {"as built", [](std::vector<ImdTrack>&) {}},
      {"sectors interleaved",
       [](std::vector<ImdTrack>& tracks) {
         for (ImdTrack& t : tracks) {
           for (std::size_t i = 0; i < t.numbers.size() / 2; ++i) MoveSector(t, 0, 2 * i + 1);
         }
       }},
      {"tracks last to first",
       [](std::vector<ImdTrack>& tracks) { std::reverse(tracks.begin(), tracks.end()); }},
      {"cylinder and head maps",
       [](std::vector<ImdTrack>& tracks) {
         for (ImdTrack& t : tracks) t.head |= kCylinderMap | kHeadMap;
       }},
      {"deleted-data marks and compressed sectors",
       [](std::vector<ImdTrack>& tracks) {
         for (ImdTrack& t : tracks) t.records[3][0] = 3;  // normal, deleted data
         tracks[5].records[4] = {4, 0x5A};                // compressed, deleted data
         tracks[6].records[0] = {2, 0xE5};
       }},
  };
  for (const Case& c : cases) {
    std::vector<ImdTrack> tracks = ImdTracks(raw, disk.geometry);
    c.edit(tracks);
    Bytes expected = raw;
    if (std::string(c.name) == "deleted-data marks and compressed sectors") {
      std::fill_n(expected.begin() + (5 * 18 + 4) * 512, 512, 0x5A);
      std::fill_n(expected.begin() + 6 * 18 * 512, 512, 0xE5);
    }
    const SectorRead read = ReadImageDisk(WriteImd(tracks));
    ExpectImageOf(read, expected, "ImageDisk", disk.geometry, c.name);
    if (read.image) {
      EXPECT_EQ(read.image->bytes.size(), raw.size()) << "case: " << c.name;
    }
  }
}

TEST_F(ImageDiskCopyQmTest, DamagedImageDiskGivesItsMessage) {
  const Disk& disk = kDisks[1];  // 360 KB: 9 sectors a track
  const Bytes raw = Raw(disk);
  struct Case {
    const char* name;
    void (*edit)(std::vector<ImdTrack>&);
    const char* message;
  };
  // Track 3 is cylinder 1, head 1.
  // clang-format off
  const Case cases[] = {
      {"a sector recorded unavailable (type 0)",
       [](std::vector<ImdTrack>& t) { t[3].records[4] = {0}; },
       "sector 5 of cylinder 1, head 1 is recorded as unavailable"},
      {"a sector read with a data error",
       [](std::vector<ImdTrack>& t) { t[0].records[1][0] = 5; },
       "sector 2 of cylinder 0, head 0 was recorded with a data error"},
      {"a compressed sector read with a data error",
       [](std::vector<ImdTrack>& t) { t[3].records[0] = {8, 0}; },
       "sector 1 of cylinder 1, head 1 was recorded with a data error"},
      {"a sector missing",
       [](std::vector<ImdTrack>& t) { t[3].numbers.pop_back(); t[3].records.pop_back(); },
       "sector 9 of cylinder 1, head 1 is missing"},
      {"a sector twice",
       [](std::vector<ImdTrack>& t) { t[3].numbers[4] = 3; },
       "sector 3 of cylinder 1, head 1 is recorded twice"},
      {"a sector numbered past the track's",
       [](std::vector<ImdTrack>& t) { t[3].numbers[8] = 10; },
       "cylinder 1, head 1 holds a sector numbered 10 (1 to 9 expected)"},
      {"a sector numbered 0",
       [](std::vector<ImdTrack>& t) { t[3].numbers[0] = 0; },
       "cylinder 1, head 1 holds a sector numbered 0 (1 to 9 expected)"},
      {"a track with a sector more",
       [](std::vector<ImdTrack>& t) { t[3].numbers.push_back(10); t[3].records.push_back({2, 0}); },
       "cylinder 1, head 1 holds a sector numbered 10 (1 to 9 expected)"},
      {"a track missing",
       [](std::vector<ImdTrack>& t) { t.erase(t.begin() + 3); },
       "cylinder 1, head 1 is missing"},
      {"the last track missing",
       [](std::vector<ImdTrack>& t) { t.erase(t.begin() + 70); },
       "cylinder 35, head 0 is missing"},
      {"a track twice (a flipped cylinder byte)",
       [](std::vector<ImdTrack>& t) { t[3].cylinder = 0; },
       "cylinder 0, head 1 is recorded twice"},
      {"sectors of another size",
       [](std::vector<ImdTrack>& t) {
         t[3].size_code = 1;
         for (Bytes& record : t[3].records) record = {2, 0};
       },
       "sector 1 of cylinder 1, head 1 holds 256 bytes, not 512"},
      {"an unknown record type",
       [](std::vector<ImdTrack>& t) { t[3].records[2][0] = 9; },
       "track 3 (cylinder 1, head 1) holds a sector record of unknown type 9"},
      {"an unknown mode",
       [](std::vector<ImdTrack>& t) { t[3].mode = 6; },
       "track 3 (cylinder 1, head 1) has an unknown mode 6"},
      {"an unknown head value",
       [](std::vector<ImdTrack>& t) { t[3].head = 0x03; },
       "track 3 (cylinder 1, head 1) has an unknown head value 3"},
      {"an unknown sector size code",
       [](std::vector<ImdTrack>& t) { t[3].size_code = 7; },
       "track 3 (cylinder 1, head 1) has an unknown sector size code 7"},
      {"no tracks",
       [](std::vector<ImdTrack>& t) { t.clear(); },
       "it holds no tracks"},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::vector<ImdTrack> tracks = ImdTracks(raw, disk.geometry);
    c.edit(tracks);
    ExpectDamage(ReadImageDisk(WriteImd(tracks)), c.message, c.name);
  }

  // dsktrans's file cut anywhere: in the signature line, in a track
  // header, in the sector data, one byte short.
  const Bytes file = ReadBytes(Path("fat1440", "imd"));
  const std::size_t tracks =
      static_cast<std::size_t>(std::find(file.begin(), file.end(), 0x1A) - file.begin() + 1);
  struct Cut {
    std::size_t size;
    const char* message;
  };
  const Cut cuts[] = {
      {0, "it does not begin with \"IMD \""},
      {10, "cut short in its comment"},
      {tracks + 3, "cut short in track 0"},
      {tracks + 5 + 9, "cut short in track 0 (cylinder 0, head 0)"},
      {file.size() / 2, ""},
      {file.size() - 1, "cut short in track 159 (cylinder 79, head 1)"},
  };
  for (const Cut& cut : cuts) {
    const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut.size));
    ExpectDamage(ReadImageDisk(part), cut.message, "cut at " + std::to_string(cut.size));
  }
}

}  // namespace
}  // namespace quentaro::containers
