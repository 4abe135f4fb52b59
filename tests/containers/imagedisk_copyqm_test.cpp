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
#include "dos/little_endian.h"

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
  host::DisketteGeometry geometry;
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
      if (std::string(disk.name) == "fat1440") {
        ASSERT_TRUE(test_support::Run("dsktrans -last 39 -itype raw -otype copyqm " + Quote(raw) +
                                      " " + Quote(Path(disk.name, "40.copyqm"))));
      }
      for (const char* type : {"imd", "copyqm"}) {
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
                   const host::DisketteGeometry& geometry, const std::string& name) {
  EXPECT_EQ(read.error, "") << "case: " << name;
  EXPECT_FALSE(read.unsupported) << "case: " << name;
  ASSERT_TRUE(read.image.has_value()) << "case: " << name;
  const host::DisketteImage& image = *read.image;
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
  const Form forms[] = {{"imd", "ImageDisk", ReadImageDisk}, {"copyqm", "CopyQM", ReadCopyQm}};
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
std::vector<ImdTrack> ImdTracks(const Bytes& raw, const host::DisketteGeometry& g) {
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

// The element at from moved to to, the others keeping their order.
template <typename T>
void MoveTo(std::vector<T>& items, std::size_t from, std::size_t to) {
  const auto at = [&](std::size_t i) { return items.begin() + static_cast<std::ptrdiff_t>(i); };
  if (from < to) {
    std::rotate(at(from), at(from + 1), at(to + 1));
  } else {
    std::rotate(at(to), at(from), at(from + 1));
  }
}

void MoveSector(ImdTrack& track, std::size_t from, std::size_t to) {
  MoveTo(track.numbers, from, to);
  MoveTo(track.records, from, to);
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

// --- CopyQM files: dsktrans's, edited field by field.

constexpr std::size_t kCqmHeaderBytes = 133;
constexpr std::size_t kCqmHeadsAt = 0x12;
constexpr std::size_t kCqmSectorBytesAt = 0x03;
constexpr std::size_t kCqmBlindAt = 0x58;
constexpr std::size_t kCqmUsedCylindersAt = 0x5A;
constexpr std::size_t kCqmCylindersAt = 0x5B;
constexpr std::size_t kCqmDataCrcAt = 0x5C;
constexpr std::size_t kCqmCommentBytesAt = 0x6F;
constexpr std::size_t kCqmChecksumAt = 0x84;

// The header's bytes sum to 0 modulo 256 again, through its last byte.
void FixChecksum(Bytes& file) {
  file[kCqmChecksumAt] = 0;
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < kCqmHeaderBytes; ++i) sum = static_cast<std::uint8_t>(sum + file[i]);
  file[kCqmChecksumAt] = static_cast<std::uint8_t>(-sum);
}

// The header followed by bytes as runs of at most 30000 bytes as they are.
Bytes LiteralRuns(const Bytes& header_of, const Bytes& data) {
  Bytes file(header_of.begin(), header_of.begin() + kCqmHeaderBytes);
  dos::PutLe16(file, kCqmCommentBytesAt, 0);
  for (std::size_t at = 0; at < data.size(); at += 30000) {
    const std::size_t n = std::min<std::size_t>(30000, data.size() - at);
    file.push_back(static_cast<std::uint8_t>(n));
    file.push_back(static_cast<std::uint8_t>(n >> 8));
    file.insert(file.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  return file;
}

TEST_F(ImageDiskCopyQmTest, CopyQmChecksItsHeaderRunsAndCrc) {
  const Disk& disk = kDisks[0];
  // dsktrans's file, and its file of the first 40 cylinders alone.
  struct Inputs {
    Bytes raw, written, first_40;
  };
  const Inputs inputs{Raw(disk), ReadBytes(Path(disk.name, "copyqm")),
                      ReadBytes(Path(disk.name, "40.copyqm"))};
  enum class Outcome { kImage, kDamage, kUnsupported };
  struct Case {
    const char* name;
    Bytes (*make)(const Inputs&);
    Outcome outcome;
    const char* message;
  };
  // clang-format off
  const Case cases[] = {
      {"a comment after the header",
       [](const Inputs& in) {
         Bytes f = in.written;
         dos::PutLe16(f, kCqmCommentBytesAt, 5);
         FixChecksum(f);
         f.insert(f.begin() + kCqmHeaderBytes, {'h', 'e', 'l', 'l', 'o'});
         return f;
       },
       Outcome::kImage, ""},
      {"no data CRC recorded",
       [](const Inputs& in) {
         Bytes f = in.written;
         dos::PutLe32(f, kCqmDataCrcAt, 0);
         FixChecksum(f);
         return f;
       },
       Outcome::kImage, ""},
      {"fewer used cylinders, all of them recorded",
       [](const Inputs& in) {
         Bytes f = in.written;
         f[kCqmUsedCylindersAt] = 40;
         FixChecksum(f);
         return f;
       },
       Outcome::kImage, ""},
      {"fewer used cylinders, the CRC of those alone",
       [](const Inputs& in) {
         Bytes f = in.written;
         f[kCqmUsedCylindersAt] = 40;
         dos::PutLe32(f, kCqmDataCrcAt, dos::Le32(in.first_40, kCqmDataCrcAt));
         FixChecksum(f);
         return f;
       },
       Outcome::kImage, ""},
      {"a run past the image's end",
       [](const Inputs& in) {
         Bytes f = in.written;
         f.insert(f.end(), {0xFE, 0xFF, 0xE5});
         return f;
       },
       Outcome::kImage, ""},
      {"the cylinders past the used ones left out",
       [](const Inputs& in) {
         Bytes f = LiteralRuns(in.written, Bytes(in.raw.begin(), in.raw.begin() + in.raw.size() / 2));
         f[kCqmUsedCylindersAt] = 40;
         FixChecksum(f);
         return f;
       },
       Outcome::kUnsupported, ""},
      {"a kind other than DOS or blind",
       [](const Inputs& in) {
         Bytes f = in.written;
         f[kCqmBlindAt] = 2;
         FixChecksum(f);
         return f;
       },
       Outcome::kUnsupported, ""},
      {"a flipped header byte",
       [](const Inputs& in) { Bytes f = in.written; f[0x20] ^= 0x10; return f; },
       Outcome::kDamage, "header checksum does not match"},
      {"a flipped data byte",
       [](const Inputs& in) { Bytes f = in.written; f[kCqmHeaderBytes + 2 + 5] ^= 0x01; return f; },
       Outcome::kDamage, "data checksum does not match"},
      {"a flipped byte deep in the image",
       [](const Inputs& in) {
         Bytes f = LiteralRuns(in.written, in.raw);
         f[f.size() - 1000] ^= 0x04;
         return f;
       },
       Outcome::kDamage, "data checksum does not match"},
      {"three heads",
       [](const Inputs& in) {
         Bytes f = in.written;
         dos::PutLe16(f, kCqmHeadsAt, 3);
         FixChecksum(f);
         return f;
       },
       Outcome::kDamage, "its header gives 3 heads"},
      {"sectors of 1000 bytes",
       [](const Inputs& in) {
         Bytes f = in.written;
         dos::PutLe16(f, kCqmSectorBytesAt, 1000);
         FixChecksum(f);
         return f;
       },
       Outcome::kDamage, "its header gives sectors of 1000 bytes"},
      {"more used cylinders than cylinders",
       [](const Inputs& in) {
         Bytes f = in.written;
         f[kCqmUsedCylindersAt] = 81;
         FixChecksum(f);
         return f;
       },
       Outcome::kDamage, "its header gives 81 used cylinders of 80"},
      {"no cylinders",
       [](const Inputs& in) {
         Bytes f = in.written;
         f[kCqmUsedCylindersAt] = 0;
         f[kCqmCylindersAt] = 0;
         FixChecksum(f);
         return f;
       },
       Outcome::kDamage, "its header gives no cylinders"},
      {"a comment longer than the file",
       [](const Inputs& in) {
         Bytes f(in.written.begin(), in.written.begin() + 1000);
         dos::PutLe16(f, kCqmCommentBytesAt, 2000);
         FixChecksum(f);
         return f;
       },
       Outcome::kDamage, "cut short in its comment"},
      {"a run of no bytes",
       [](const Inputs& in) {
         Bytes f = in.written;
         f.insert(f.begin() + kCqmHeaderBytes, {0, 0});
         return f;
       },
       Outcome::kDamage, "its data holds a run of no bytes at offset 133"},
      {"a cylinder short",
       [](const Inputs& in) {
         return LiteralRuns(in.written, Bytes(in.raw.begin(), in.raw.end() - 18432));
       },
       Outcome::kDamage, "cut short in cylinder 79, head 0"},
      {"cut in its header",
       [](const Inputs& in) { return Bytes(in.written.begin(), in.written.begin() + 60); },
       Outcome::kDamage, "cut short in its header"},
      {"cut after its header",
       [](const Inputs& in) { return Bytes(in.written.begin(), in.written.begin() + kCqmHeaderBytes); },
       Outcome::kDamage, "cut short in cylinder 0, head 0"},
      {"cut in a run's length",
       [](const Inputs& in) { return Bytes(in.written.begin(), in.written.begin() + kCqmHeaderBytes + 1); },
       Outcome::kDamage, "cut short in cylinder 0, head 0"},
      {"cut in the boot sector's run",
       [](const Inputs& in) { return Bytes(in.written.begin(), in.written.begin() + kCqmHeaderBytes + 10); },
       Outcome::kDamage, "cut short in cylinder 0, head 0"},
      {"cut in the middle",
       [](const Inputs& in) { return Bytes(in.written.begin(), in.written.begin() + in.written.size() / 2); },
       Outcome::kDamage, ""},
      {"a byte short",
       [](const Inputs& in) { return Bytes(in.written.begin(), in.written.end() - 1); },
       Outcome::kDamage, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    const SectorRead read = ReadCopyQm(c.make(inputs));
    switch (c.outcome) {
      case Outcome::kImage:
        ExpectImageOf(read, inputs.raw, "CopyQM", disk.geometry, c.name);
        break;
      case Outcome::kDamage:
        ExpectDamage(read, c.message, c.name);
        break;
      case Outcome::kUnsupported:
        EXPECT_TRUE(read.unsupported) << "case: " << c.name;
        EXPECT_FALSE(read.image.has_value()) << "case: " << c.name;
        break;
    }
  }
}

}  // namespace
}  // namespace quentaro::containers
