// Damaged and hostile images: each reads as a drive without a diskette, or
// with whatever its entries hold, and never crashes, hangs or reads outside
// the image.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dos/little_endian.h"
#include "host/drives/fat_image_source.h"
#include "support/drive_test_support.h"

namespace quentaro::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A 1.44 MB diskette with short and long names, a folder and a label: FAT at
// sector 1 (9 sectors), root at sector 19 (14 sectors).
class DamagedDiskette : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_support::TempDir dir;
    const std::string image = dir / "base.img";
    test_support::MakeImage(image, "-F 12 -n DAMAGE", 1440);
    std::string hosts;
    for (int i = 0; i < 40; ++i) {
      const std::string name = (i % 3 ? "file " : "F") + std::to_string(i) + ".dat";
      test_support::WriteText(dir / name, std::string(static_cast<std::size_t>(i) * 700, 'x'));
      // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
      hosts += " " + test_support::Quote(dir / name);
#pragma GCC diagnostic pop
    }
    ASSERT_TRUE(test_support::Run("mcopy -i " + test_support::Quote(image) + hosts + " ::"));
    test_support::Mtool("mmd", image, "::FOLDER");
    base_ = new Bytes(test_support::ReadBytes(image));
  }
  static void TearDownTestSuite() {
    delete base_;
    base_ = nullptr;
  }

  static Bytes* base_;
};
Bytes* DamagedDiskette::base_ = nullptr;

TEST_F(DamagedDiskette, UndamagedImageReads) {
  dos::MemoryVolume volume(*base_);
  const auto root = dos::ReadFatRoot(volume);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->size(), 42u);  // label, 40 files, the folder
  EXPECT_TRUE(dos::ReadFatFreeBytes(volume));
}

TEST_F(DamagedDiskette, UnsoundBootSectorIsNoDiskette) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
  };
  const Case cases[] = {
      {"zero bytes per sector", [](Bytes& b) { dos::PutLe16(b, 11, 0); }},
      {"bytes per sector not a power of two", [](Bytes& b) { dos::PutLe16(b, 11, 513); }},
      {"bytes per sector 256", [](Bytes& b) { dos::PutLe16(b, 11, 256); }},
      {"bytes per sector 8192", [](Bytes& b) { dos::PutLe16(b, 11, 8192); }},
      {"zero sectors per cluster", [](Bytes& b) { b[13] = 0; }},
      {"three sectors per cluster", [](Bytes& b) { b[13] = 3; }},
      {"no reserved sector", [](Bytes& b) { dos::PutLe16(b, 14, 0); }},
      {"no FAT", [](Bytes& b) { b[16] = 0; }},
      {"no root entries", [](Bytes& b) { dos::PutLe16(b, 17, 0); }},
      {"zero sectors per FAT", [](Bytes& b) { dos::PutLe16(b, 22, 0); }},
      {"zero total sectors", [](Bytes& b) { dos::PutLe16(b, 19, 0), dos::PutLe32(b, 32, 0); }},
      {"media byte 00h", [](Bytes& b) { b[21] = 0x00; }},
      {"data area before its start", [](Bytes& b) { dos::PutLe16(b, 19, 30); }},
      {"root past the end of the file", [](Bytes& b) { dos::PutLe16(b, 14, 0xFFFF); }},
      {"FATs past the end of the file", [](Bytes& b) { b[16] = 255, dos::PutLe16(b, 22, 0xFFFF); }},
      {"root entries past the end",
       [](Bytes& b) { dos::PutLe16(b, 17, 0xFFFF), dos::PutLe16(b, 19, 0); }},
      {"FAT shorter than its clusters", [](Bytes& b) { dos::PutLe16(b, 22, 1); }},
      {"FAT16 FAT shorter than its clusters",
       [](Bytes& b) { dos::PutLe16(b, 19, 0), dos::PutLe32(b, 32, 40000); }},
      {"more clusters than FAT16 counts",
       [](Bytes& b) {
         dos::PutLe16(b, 19, 0), dos::PutLe32(b, 32, 0xFFFFFFFF), dos::PutLe16(b, 22, 0xFFFF);
       }},
      {"all zero", [](Bytes& b) { std::fill(b.begin(), b.begin() + 512, 0); }},
      {"all FFh", [](Bytes& b) { std::fill(b.begin(), b.begin() + 512, 0xFF); }},
      {"cut inside the boot sector", [](Bytes& b) { b.resize(300); }},
      {"cut inside the FAT", [](Bytes& b) { b.resize(512 + 4000); }},
      {"cut inside the root", [](Bytes& b) { b.resize(19 * 512 + 100); }},
      {"empty file", [](Bytes& b) { b.clear(); }},
  };
  for (const Case& c : cases) {
    Bytes bytes = *base_;
    c.damage(bytes);
    dos::MemoryVolume volume(bytes);
    EXPECT_FALSE(dos::ReadFatRoot(volume)) << "case: " << c.name;
    EXPECT_FALSE(dos::ReadFatFreeBytes(volume)) << "case: " << c.name;
  }
}

TEST_F(DamagedDiskette, CutInTheDataAreaStillLists) {
  // Listing reads only the boot sector, the FAT and the root; an image cut
  // short after them lists as DOS would list the diskette.
  Bytes bytes = *base_;
  bytes.resize(40 * 512);
  dos::MemoryVolume volume(bytes);
  dos::MemoryVolume whole(*base_);
  const auto root = dos::ReadFatRoot(volume);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->size(), dos::ReadFatRoot(whole)->size());
  EXPECT_EQ(dos::ReadFatFreeBytes(volume), dos::ReadFatFreeBytes(whole));
}

// Whatever a damaged volume yields must still be something the search can
// hand on: names of 1 to 12 bytes (any byte but the zero that would end them
// in the search record), no long-name slots, free space within what the FAT
// can describe.
void ExpectSane(dos::VolumeBytes& volume, const std::string& what) {
  const auto layout = dos::ReadFatLayout(volume);
  const auto root = dos::ReadFatRoot(volume);
  const auto free_bytes = dos::ReadFatFreeBytes(volume);
  EXPECT_EQ(root.has_value(), layout.has_value()) << what;
  EXPECT_EQ(free_bytes.has_value(), layout.has_value()) << what;
  if (!layout) return;
  EXPECT_LE(root->size(), layout->root_entries) << what;
  for (const dos::DirEntry& e : *root) {
    EXPECT_GE(e.name.size(), 1u) << what;
    EXPECT_LE(e.name.size(), 12u) << what;
    EXPECT_NE(e.attribute & 0x3F, 0x0F) << what;
    EXPECT_EQ(e.name.find('\0'), std::string::npos) << what;
  }
  EXPECT_LE(*free_bytes, std::uint64_t{layout->cluster_count} * layout->ClusterBytes()) << what;
}

TEST_F(DamagedDiskette, RandomBytesInBootSectorFatAndRoot) {
  struct Region {
    const char* name;
    std::size_t from, to;
  };
  const Region regions[] = {
      {"boot sector", 0, 512},
      {"FAT", 512, 10 * 512},
      {"root", 19 * 512, 33 * 512},
  };
  std::mt19937 random(20261222);
  for (const Region& region : regions) {
    std::uniform_int_distribution<std::size_t> where(region.from, region.to - 1);
    std::uniform_int_distribution<int> how_many(1, 40);
    std::uniform_int_distribution<int> value(0, 255);
    for (int round = 0; round < 150; ++round) {
      Bytes bytes = *base_;
      for (int n = how_many(random); n > 0; --n) {
        bytes[where(random)] = static_cast<std::uint8_t>(value(random));
      }
      dos::MemoryVolume volume(bytes);
      ExpectSane(volume, std::string(region.name) + " round " + std::to_string(round));
    }
  }
  // Boot sectors of nothing but random bytes, over the same FAT and root.
  std::uniform_int_distribution<int> value(0, 255);
  for (int round = 0; round < 150; ++round) {
    Bytes bytes = *base_;
    for (std::size_t i = 0; i < 512; ++i) bytes[i] = static_cast<std::uint8_t>(value(random));
    dos::MemoryVolume volume(bytes);
    ExpectSane(volume, "random boot sector " + std::to_string(round));
  }
}

}  // namespace
}  // namespace quentaro::host
