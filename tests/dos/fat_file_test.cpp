// A file's contents read by its cluster chain: what mcopy wrote comes back
// byte for byte on FAT12 and FAT16, even when the file's clusters are not in
// a row, and a damaged chain (a loop, a cluster outside the volume, an end
// before the size, a free cluster inside) gives nothing rather than other
// bytes or an endless walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dos/fat_volume.h"
#include "dos/little_endian.h"
#include "support/drive_test_support.h"
#include "support/temp_dir.h"

namespace quentaro::dos {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return bytes;
}

const FatRootFile* Find(const std::vector<FatRootFile>& files, const std::string& name) {
  for (const FatRootFile& file : files) {
    if (file.entry.name == name) return &file;
  }
  return nullptr;
}

TEST(FatFile, ContentsComeBackWholeOnFat12AndFat16) {
  struct Case {
    const char* name;
    const char* options;
    int kib;
  };
  const Case cases[] = {
      {"FAT12 1.44 MB", "-F 12", 1440},
      {"FAT16 16 MB, 4 sectors a cluster", "-F 16 -s 4", 16384},
  };
  for (const Case& c : cases) {
    test_support::TempDir dir;
    const std::string image = dir / "disk.img";
    test_support::MakeImage(image, c.options, c.kib);
    // A, B and C written in turn, then B removed and D written: D fills B's
    // clusters first and goes on past C, so its chain is not in a row.
    const std::vector<std::pair<std::string, Bytes>> written = {
        {"A.BIN", Pattern(0, 1)},    {"B.BIN", Pattern(3000, 2)}, {"C.BIN", Pattern(2048, 3)},
        {"D.BIN", Pattern(9000, 4)}, {"ONE.BIN", Pattern(1, 5)},
    };
    for (const auto& [name, bytes] : written) {
      test_support::WriteBytes(dir / name, bytes);
      if (name == "D.BIN") test_support::Mtool("mdel", image, "::B.BIN");
      test_support::Mcopy(image, dir / name, name);
    }
    const Bytes disk = test_support::ReadBytes(image);
    MemoryVolume volume(disk);
    const auto layout = ReadFatLayout(volume);
    const auto files = ReadFatRootFiles(volume);
    ASSERT_TRUE(layout && files) << "case: " << c.name;
    for (const auto& [name, bytes] : written) {
      if (name == "B.BIN") continue;
      const FatRootFile* file = Find(*files, name);
      ASSERT_NE(file, nullptr) << name << " case: " << c.name;
      EXPECT_EQ(file->entry.size, bytes.size()) << name << " case: " << c.name;
      const auto contents =
          ReadFatFile(volume, *layout, file->first_cluster, file->entry.size, 1 << 20);
      ASSERT_TRUE(contents) << name << " case: " << c.name;
      EXPECT_EQ(*contents, bytes) << name << " case: " << c.name;
    }
    // The same entries as the plain root listing, in the same order.
    const auto root = ReadFatRoot(volume);
    ASSERT_TRUE(root) << "case: " << c.name;
    ASSERT_EQ(root->size(), files->size()) << "case: " << c.name;
    for (std::size_t i = 0; i < root->size(); ++i) {
      EXPECT_EQ((*root)[i].name, (*files)[i].entry.name) << "case: " << c.name;
    }
  }
}

// A 1.44 MB FAT12 diskette (FAT at byte 512, clusters of one sector from
// sector 33) with one file of three clusters, 3, 4 and 5.
class DamagedChain : public ::testing::Test {
 public:
  void SetUp() override {
    test_support::TempDir dir;
    const std::string image = dir / "disk.img";
    test_support::MakeImage(image, "-F 12", 1440);
    test_support::WriteBytes(dir / "F.BIN", Pattern(1200, 9));
    test_support::WriteBytes(dir / "G.BIN", Pattern(10, 8));
    test_support::Mcopy(image, dir / "G.BIN", "G.BIN");
    test_support::Mcopy(image, dir / "F.BIN", "F.BIN");
    disk_ = test_support::ReadBytes(image);
  }

  // Sets FAT12 entry cluster of the first FAT to value.
  void SetEntry(std::uint32_t cluster, std::uint16_t value) {
    const std::size_t at = 512 + cluster + cluster / 2;
    std::uint16_t pair = Le16(disk_, at);
    pair = (cluster & 1) != 0 ? static_cast<std::uint16_t>((pair & 0x000F) | (value << 4))
                              : static_cast<std::uint16_t>((pair & 0xF000) | (value & 0x0FFF));
    PutLe16(disk_, at, pair);
  }

  // Where F.BIN's entry lies in the root directory (sector 19).
  std::size_t EntryOfF() const {
    const std::string stored = "F       BIN";
    for (std::size_t at = 19 * 512; at < 33 * 512; at += 32) {
      if (std::equal(stored.begin(), stored.end(), disk_.begin() + static_cast<long>(at)))
        return at;
    }
    ADD_FAILURE() << "no F.BIN in the root";
    return 0;
  }

  std::optional<Bytes> ReadF(std::uint64_t max_bytes = 1 << 20) {
    MemoryVolume volume(disk_);
    const auto layout = ReadFatLayout(volume);
    const auto files = ReadFatRootFiles(volume);
    const FatRootFile* file = files ? Find(*files, "F.BIN") : nullptr;
    if (!layout || file == nullptr) return std::nullopt;
    return ReadFatFile(volume, *layout, file->first_cluster, file->entry.size, max_bytes);
  }

  Bytes disk_;
};

TEST_F(DamagedChain, SoundChainReads) {
  const auto contents = ReadF();
  ASSERT_TRUE(contents);
  EXPECT_EQ(*contents, Pattern(1200, 9));
}

TEST_F(DamagedChain, DamageGivesNothing) {
  struct Case {
    const char* name;
    std::function<void(DamagedChain&)> damage;
  };
  // G.BIN holds cluster 2, F.BIN clusters 3, 4 and 5.
  const Case cases[] = {
      {"a loop back to its start", [](DamagedChain& t) { t.SetEntry(4, 3); }},
      {"a loop onto itself", [](DamagedChain& t) { t.SetEntry(3, 3); }},
      {"a cluster past the volume", [](DamagedChain& t) { t.SetEntry(3, 0xFF0); }},
      {"cluster 1", [](DamagedChain& t) { t.SetEntry(3, 1); }},
      {"a free cluster inside", [](DamagedChain& t) { t.SetEntry(3, 0); }},
      {"the end before the size", [](DamagedChain& t) { t.SetEntry(4, 0xFFF); }},
      {"a bad cluster inside", [](DamagedChain& t) { t.SetEntry(3, 0xFF7); }},
      {"a first cluster past the volume",
       [](DamagedChain& t) { PutLe16(t.disk_, t.EntryOfF() + 26, 0xFFE); }},
  };
  for (const Case& c : cases) {
    SetUp();
    c.damage(*this);
    EXPECT_FALSE(ReadF()) << "case: " << c.name;
  }
}

TEST_F(DamagedChain, FileAboveTheBoundIsNotRead) {
  EXPECT_FALSE(ReadF(1199));
  EXPECT_TRUE(ReadF(1200));
}

}  // namespace
}  // namespace quentaro::dos
