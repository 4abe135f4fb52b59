// The image builder keeps what the FAT reader reads of an image (up to the
// end of its root directory) and only counts the rest, however the bytes
// arrive; the kept part reads as the raw image's own first bytes.
#include "containers/image_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <numeric>
#include <vector>

#include "containers/limits.h"
#include "dos/little_endian.h"
#include "host/drives/fat_image_source.h"

namespace quentaro::containers {
namespace {

// A 1.44 MB diskette's bytes: a parameter block placing the root directory
// at sectors 19 to 32, and every other byte a value of its offset.
std::vector<std::uint8_t> Diskette() {
  std::vector<std::uint8_t> bytes(1474560);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  dos::PutLe16(bytes, 11, 512);   // bytes a sector
  bytes[13] = 1;                  // sectors a cluster
  dos::PutLe16(bytes, 14, 1);     // reserved sectors
  bytes[16] = 2;                  // FATs
  dos::PutLe16(bytes, 17, 224);   // root entries: 14 sectors
  dos::PutLe16(bytes, 19, 2880);  // sectors
  bytes[21] = 0xF0;
  dos::PutLe16(bytes, 22, 9);  // sectors a FAT
  return bytes;
}

constexpr std::size_t kRootEnd = 33 * 512;

TEST(ImageBuilderTest, KeepsTheLeadingPartHoweverTheBytesArrive) {
  const std::vector<std::uint8_t> disk = Diskette();
  const std::span<const std::uint8_t> all(disk);
  struct Case {
    const char* name;
    void (*write)(ImageBuilder&, std::span<const std::uint8_t>);
  };
  const Case cases[] = {
      {"in one piece", [](ImageBuilder& b, std::span<const std::uint8_t> d) { b.Append(d); }},
      {"in pieces of 100 bytes",
       [](ImageBuilder& b, std::span<const std::uint8_t> d) {
         for (std::size_t at = 0; at < d.size(); at += 100) {
           b.Append(d.subspan(at, std::min<std::size_t>(100, d.size() - at)));
         }
       }},
      {"sectors last to first",
       [](ImageBuilder& b, std::span<const std::uint8_t> d) {
         for (std::size_t s = d.size() / 512; s-- > 0;) b.Write(s * 512, d.subspan(s * 512, 512));
       }},
  };
  for (const Case& c : cases) {
    ImageBuilder builder;
    c.write(builder, all);
    EXPECT_EQ(builder.Size(), disk.size()) << c.name;
    host::DisketteImage image;
    std::move(builder).Finish(image);
    EXPECT_EQ(image.size, disk.size()) << c.name;
    ASSERT_EQ(image.bytes.size(), kRootEnd) << c.name;
    EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), disk.begin())) << c.name;
  }
}

TEST(ImageBuilderTest, FillsAndTheLimit) {
  ImageBuilder builder;
  const std::vector<std::uint8_t> disk = Diskette();
  ASSERT_TRUE(builder.Write(0, std::span(disk).first(512)));
  ASSERT_TRUE(builder.Fill(512, 0xF6, disk.size() - 512));
  EXPECT_EQ(builder.Size(), disk.size());
  EXPECT_FALSE(builder.Fill(0, 0, kMaxImageBytes + 1));
  EXPECT_FALSE(builder.Write(kMaxImageBytes, std::span(disk).first(1)));
  EXPECT_EQ(builder.Size(), disk.size());
  host::DisketteImage image;
  std::move(builder).Finish(image);
  ASSERT_EQ(image.bytes.size(), kRootEnd);
  EXPECT_EQ(image.bytes[512], 0xF6);
  EXPECT_EQ(image.bytes[kRootEnd - 1], 0xF6);
}

// Without a parameter block (a DOS 1 diskette) the FAT reader goes by the
// image's size and media byte: all of a diskette's bytes are kept.
TEST(ImageBuilderTest, KeepsAllOfADisketteWithoutAParameterBlock) {
  std::vector<std::uint8_t> disk(163840, 0xE5);
  disk[0] = 0xEB;
  ImageBuilder builder;
  builder.Append(disk);
  host::DisketteImage image;
  std::move(builder).Finish(image);
  EXPECT_EQ(image.size, disk.size());
  EXPECT_TRUE(image.bytes == disk);
}

// The digest a builder makes once digests are asked for is the SHA-256 of
// the image the bytes make, in whatever order they came: a sector
// container's interleaved sectors, a fill of the data area, sectors never
// written (zeros). Bytes written again over digested ones leave none.
TEST(ImageBuilderTest, TheDigestIsOfTheWholeImageHoweverItsBytesCame) {
  MakeImageDigests();
  const std::vector<std::uint8_t> disk = Diskette();
  constexpr std::size_t kSector = 512;
  constexpr std::size_t kSectors = 1474560 / kSector;
  using Steps = std::function<bool(ImageBuilder&, std::vector<std::uint8_t>&)>;
  const auto sector = [&](ImageBuilder& b, std::vector<std::uint8_t>& want, std::size_t s) {
    std::copy_n(disk.begin() + static_cast<std::ptrdiff_t>(s * kSector), kSector,
                want.begin() + static_cast<std::ptrdiff_t>(s * kSector));
    return b.Write(s * kSector, std::span(disk).subspan(s * kSector, kSector));
  };
  struct Case {
    const char* name;
    Steps steps;  // writes the builder, and what it writes into want
    bool digested;
  };
  const Case cases[] = {
      {"in order, in pieces of odd sizes",
       [&](ImageBuilder& b, std::vector<std::uint8_t>& want) {
         want = disk;
         for (std::size_t at = 0; at < disk.size(); at += 1000) {
           if (!b.Append(
                   std::span(disk).subspan(at, std::min<std::size_t>(1000, disk.size() - at)))) {
             return false;
           }
         }
         return true;
       },
       true},
      {"sectors interleaved two to one, each track backwards",
       [&](ImageBuilder& b, std::vector<std::uint8_t>& want) {
         for (std::size_t track = 0; track < kSectors / 18; ++track) {
           for (std::size_t i = 18; i-- > 0;) {
             if (!sector(b, want, track * 18 + (i * 2) % 18 + (i * 2) / 18)) return false;
           }
         }
         return true;
       },
       true},
      {"a fill of the data area, sectors never written, the last one alone",
       [&](ImageBuilder& b, std::vector<std::uint8_t>& want) {
         for (std::size_t s = 0; s < 33; ++s) sector(b, want, s);
         std::fill(want.begin() + 100 * kSector, want.begin() + 2000 * kSector, 0xF6);
         return b.Fill(100 * kSector, 0xF6, 1900 * kSector) && sector(b, want, kSectors - 1);
       },
       true},
      {"a sector written again after it was digested",
       [&](ImageBuilder& b, std::vector<std::uint8_t>& want) {
         for (std::size_t s = 0; s < kSectors; ++s) sector(b, want, s);
         return sector(b, want, 40);
       },
       false},
  };
  for (const Case& c : cases) {
    ImageBuilder builder;
    std::vector<std::uint8_t> want(disk.size());
    ASSERT_TRUE(c.steps(builder, want)) << "case: " << c.name;
    host::DisketteImage image;
    std::move(builder).Finish(image);
    ASSERT_EQ(image.size, disk.size()) << "case: " << c.name;
    ASSERT_EQ(image.sha256.has_value(), c.digested) << "case: " << c.name;
    if (!c.digested) continue;
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, want.size(), want.data());
    std::array<std::uint8_t, 32> expected{};
    sha256_digest(&context, expected.size(), expected.data());
    EXPECT_EQ(*image.sha256, expected) << "case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::containers
