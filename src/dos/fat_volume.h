// A FAT12 or FAT16 volume read the way DOS reads a diskette, over its bytes
// alone: the boot sector first, checked before any other field is trusted,
// then the root directory and the FAT. Where the bytes come from (an image
// file, a floppy device, a container unpacked in memory) is the host's
// business; a volume that does not hold together is no diskette. Every byte
// of a name counts, as it does for DOS: only the attributes decide what a
// search leaves out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dos/dir_entry.h"

namespace quentaro::dos {

// The bytes of a volume, read by offset.
class VolumeBytes {
 public:
  virtual ~VolumeBytes() = default;
  virtual std::uint64_t Size() const = 0;
  // Fills out from offset; false unless every byte of it was there.
  virtual bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

class MemoryVolume final : public VolumeBytes {
 public:
  explicit MemoryVolume(std::span<const std::uint8_t> bytes) : bytes_(bytes), size_(bytes.size()) {}
  // A volume of size bytes of which only the leading ones are held (a
  // diskette image kept in part): reads past them fail.
  MemoryVolume(std::span<const std::uint8_t> leading, std::uint64_t size)
      : bytes_(leading), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t size_;
};

// Where the parts of a FAT12/16 volume lie, from its boot sector.
struct FatLayout {
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t sectors_per_cluster = 0;
  std::uint32_t reserved_sectors = 0;
  std::uint32_t fat_count = 0;
  std::uint32_t root_entries = 0;
  std::uint32_t sectors_per_fat = 0;
  std::uint32_t total_sectors = 0;
  std::uint32_t cluster_count = 0;
  int fat_bits = 12;  // 12 below 4,085 clusters, else 16

  std::uint64_t FatOffset() const { return std::uint64_t{reserved_sectors} * bytes_per_sector; }
  std::uint64_t RootOffset() const {
    return FatOffset() + std::uint64_t{fat_count} * sectors_per_fat * bytes_per_sector;
  }
  std::uint64_t RootBytes() const { return std::uint64_t{root_entries} * 32; }
  std::uint64_t ClusterBytes() const {
    return std::uint64_t{sectors_per_cluster} * bytes_per_sector;
  }
  // The bytes of the first FAT that hold entries 0 .. cluster_count + 1.
  std::uint64_t FatBytesUsed() const;
};

// The layout of the volume when its boot sector describes a sound FAT12 or
// FAT16 volume whose first FAT and root directory lie inside it. A diskette of
// DOS 1 (160, 180, 320 or 360 KB) has no parameter block and is recognised by
// its size and the media byte that opens its FAT.
std::optional<FatLayout> ReadFatLayout(VolumeBytes& volume);

// The root directory entries in stored order up to the end mark: no deleted
// or long-name slots; a first byte 05h stands for E5h. Names are "NAME.EXT"
// in capitals, 1 to 12 bytes of any value but zero (control codes, "+", "["
// and blanks inside or in front included); trailing blanks and zero bytes
// are padding, and a name part of blanks alone is kept whole.
std::optional<std::vector<DirEntry>> ReadFatRoot(VolumeBytes& volume);

// Free clusters of the first FAT times the bytes of a cluster.
std::optional<std::uint64_t> ReadFatFreeBytes(VolumeBytes& volume);

// A root directory entry with the cluster its contents start at (entry
// offset 26), for a reader of the file's bytes.
struct FatRootFile {
  DirEntry entry;
  std::uint32_t first_cluster = 0;
};

// The root directory as ReadFatRoot reads it, each entry with its first
// cluster.
std::optional<std::vector<FatRootFile>> ReadFatRootFiles(VolumeBytes& volume);

// The contents of a file of size bytes whose clusters start at
// first_cluster, followed through the first FAT. Nothing when the chain
// leaves the volume's clusters, loops, ends before size bytes or ends in a
// free or bad cluster, and when size is above max_bytes (nothing larger is
// read): a damaged FAT never makes a reader walk forever or read outside the
// data area. A file of 0 bytes has no clusters.
std::optional<std::vector<std::uint8_t>> ReadFatFile(VolumeBytes& volume, const FatLayout& layout,
                                                     std::uint32_t first_cluster,
                                                     std::uint32_t size, std::uint64_t max_bytes);

}  // namespace quentaro::dos
