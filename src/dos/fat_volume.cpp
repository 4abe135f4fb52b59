#include "dos/fat_volume.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "dos/dos_directory.h"
#include "dos/dos_pattern.h"
#include "dos/little_endian.h"

namespace quentaro::dos {

namespace {

constexpr std::size_t kBootSectorBytes = 512;
constexpr std::size_t kEntryBytes = 32;

// The BIOS parameter block of DOS 2 and later: boot sector offsets of its
// fields.
// clang-format off
constexpr std::size_t kBytesPerSectorAt    = 11;  // 16 bits
constexpr std::size_t kSectorsPerClusterAt = 13;  // 8 bits
constexpr std::size_t kReservedSectorsAt   = 14;  // 16 bits
constexpr std::size_t kFatCountAt          = 16;  // 8 bits
constexpr std::size_t kRootEntriesAt       = 17;  // 16 bits
constexpr std::size_t kSmallTotalAt        = 19;  // 16 bits; 0 when the 32-bit count holds it
constexpr std::size_t kMediaAt             = 21;  // 8 bits
constexpr std::size_t kSectorsPerFatAt     = 22;  // 16 bits
constexpr std::size_t kLargeTotalAt        = 32;  // 32 bits
// clang-format on

// Offsets of the fields of a directory entry after its 8.3 name.
// clang-format off
constexpr std::size_t kEntryAttributeAt = 11;  // 8 bits
constexpr std::size_t kEntryTimeAt      = 22;  // 16 bits, DOS time
constexpr std::size_t kEntryDateAt      = 24;  // 16 bits, DOS date
constexpr std::size_t kEntryClusterAt   = 26;  // 16 bits, first cluster
constexpr std::size_t kEntrySizeAt      = 28;  // 32 bits
// clang-format on

// The first name byte of an entry never used (nothing follows it) and of a
// deleted one.
constexpr std::uint8_t kEntryNeverUsed = 0x00;
constexpr std::uint8_t kEntryDeleted = 0xE5;
// Read-only, hidden, system and volume together mark a long-name slot.
constexpr std::uint8_t kLongNameAttributes = 0x0F;
constexpr std::uint32_t kMaxFat12Clusters = 4084;
constexpr std::uint32_t kMaxFat16Clusters = 65524;

bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Completes a layout from its parameters, or nothing when they do not make a
// FAT12/16 volume whose first FAT and root directory lie inside volume_bytes.
std::optional<FatLayout> Complete(FatLayout layout, std::uint64_t volume_bytes) {
  const std::uint32_t bps = layout.bytes_per_sector;
  if (!IsPowerOfTwo(bps) || bps < 512 || bps > 4096) return std::nullopt;
  if (!IsPowerOfTwo(layout.sectors_per_cluster) || layout.sectors_per_cluster > 128) {
    return std::nullopt;
  }
  if (layout.reserved_sectors == 0 || layout.fat_count == 0 || layout.root_entries == 0 ||
      layout.sectors_per_fat == 0 || layout.total_sectors == 0) {
    return std::nullopt;
  }
  const std::uint64_t root_sectors = (layout.RootBytes() + bps - 1) / bps;
  const std::uint64_t data_start = std::uint64_t{layout.reserved_sectors} +
                                   std::uint64_t{layout.fat_count} * layout.sectors_per_fat +
                                   root_sectors;
  if (data_start >= layout.total_sectors) return std::nullopt;
  const std::uint64_t clusters = (layout.total_sectors - data_start) / layout.sectors_per_cluster;
  // More clusters than FAT16 counts is FAT32, which no diskette carries.
  if (clusters == 0 || clusters > kMaxFat16Clusters) return std::nullopt;
  layout.cluster_count = static_cast<std::uint32_t>(clusters);
  layout.fat_bits = clusters <= kMaxFat12Clusters ? 12 : 16;

  // A FAT too short for its clusters would have free space counted from
  // whatever lies behind it.
  const std::uint64_t fat_bytes = std::uint64_t{layout.sectors_per_fat} * bps;
  if (layout.FatBytesUsed() > fat_bytes) return std::nullopt;
  if (layout.FatOffset() + layout.FatBytesUsed() > volume_bytes) return std::nullopt;
  if (layout.RootOffset() + layout.RootBytes() > volume_bytes) return std::nullopt;
  return layout;
}

// The BIOS parameter block of DOS 2 and later, boot sector offsets 11-35.
std::optional<FatLayout> FromParameterBlock(std::span<const std::uint8_t> boot,
                                            std::uint64_t volume_bytes) {
  const std::uint8_t media = boot[kMediaAt];
  if (media != 0xF0 && media < 0xF8) return std::nullopt;
  FatLayout layout;
  layout.bytes_per_sector = Le16(boot, kBytesPerSectorAt);
  layout.sectors_per_cluster = boot[kSectorsPerClusterAt];
  layout.reserved_sectors = Le16(boot, kReservedSectorsAt);
  layout.fat_count = boot[kFatCountAt];
  layout.root_entries = Le16(boot, kRootEntriesAt);
  const std::uint16_t small_total = Le16(boot, kSmallTotalAt);
  layout.sectors_per_fat = Le16(boot, kSectorsPerFatAt);
  layout.total_sectors = small_total != 0 ? small_total : Le32(boot, kLargeTotalAt);
  return Complete(layout, volume_bytes);
}

// Diskettes formatted by DOS 1 carry no parameter block; DOS knew their four
// formats by the media byte that opens the FAT (followed by FFh FFh).
std::optional<FatLayout> FromDos1Format(VolumeBytes& volume) {
  struct Format {
    std::uint64_t bytes;
    std::uint8_t media;
    std::uint32_t sectors_per_cluster;
    std::uint32_t root_entries;
    std::uint32_t sectors_per_fat;
  };
  // clang-format off
  static constexpr std::array<Format, 4> kFormats = {{
      {160 * 1024, 0xFE, 1,  64, 1},  // single-sided, 8 sectors a track
      {180 * 1024, 0xFC, 1,  64, 2},  // single-sided, 9 sectors a track
      {320 * 1024, 0xFF, 2, 112, 1},  // double-sided, 8 sectors a track
      {360 * 1024, 0xFD, 2, 112, 2},  // double-sided, 9 sectors a track
  }};
  // clang-format on
  std::array<std::uint8_t, 3> fat_start{};
  if (!volume.ReadAt(kBootSectorBytes, fat_start)) return std::nullopt;
  for (const Format& f : kFormats) {
    if (volume.Size() != f.bytes || fat_start[0] != f.media || fat_start[1] != 0xFF ||
        fat_start[2] != 0xFF) {
      continue;
    }
    FatLayout layout;
    layout.bytes_per_sector = 512;
    layout.sectors_per_cluster = f.sectors_per_cluster;
    layout.reserved_sectors = 1;
    layout.fat_count = 2;
    layout.root_entries = f.root_entries;
    layout.sectors_per_fat = f.sectors_per_fat;
    layout.total_sectors = static_cast<std::uint32_t>(f.bytes / 512);
    return Complete(layout, volume.Size());
  }
  return std::nullopt;
}

// "NAME.EXT" from the 8.3 fields of an entry. Every byte counts, as it does
// for DOS, whose search lets the attributes alone decide what it skips: a
// name with a control code, a "+" or "[" or a leading blank is still a file
// the user can see and label. Trailing blanks are padding; a zero byte after
// the first, which would end the name in the search record, is padding too.
// Lower-case letters, which DOS never stores, are shown in capitals.
std::string EntryName(std::span<const std::uint8_t> entry) {
  std::array<char, 11> field{};
  for (std::size_t i = 0; i < field.size(); ++i) {
    std::uint8_t byte = entry[i];
    // A name that begins with E5h is stored with 05h, since E5h marks a
    // deleted entry.
    if (i == 0 && byte == 0x05) byte = kEntryDeleted;
    if (byte == 0x00) byte = ' ';
    field[i] = DosUpperCase(static_cast<char>(byte));
  }
  const std::string_view all(field.data(), field.size());
  std::string_view base = all.substr(0, 8);
  std::string_view ext = all.substr(8);
  // A name part of nothing but blanks stays whole, so that the name is
  // never empty and never starts with the point.
  if (const std::size_t base_end = base.find_last_not_of(' '); base_end != std::string_view::npos) {
    base = base.substr(0, base_end + 1);
  }
  const std::size_t ext_end = ext.find_last_not_of(' ');
  ext = ext_end == std::string_view::npos ? std::string_view() : ext.substr(0, ext_end + 1);
  std::string name(base);
  if (!ext.empty()) name.append(".").append(ext);
  return name;
}

std::vector<FatRootFile> ParseRoot(std::span<const std::uint8_t> root) {
  std::vector<FatRootFile> entries;
  for (std::size_t at = 0; at + kEntryBytes <= root.size(); at += kEntryBytes) {
    const std::span<const std::uint8_t> entry = root.subspan(at, kEntryBytes);
    if (entry[0] == kEntryNeverUsed) break;
    if (entry[0] == kEntryDeleted) continue;
    const std::uint8_t attribute = entry[kEntryAttributeAt];
    if ((attribute & 0x3F) == kLongNameAttributes) continue;
    DirEntry e;
    e.name = EntryName(entry);
    e.attribute = attribute;
    e.time = Le16(entry, kEntryTimeAt);
    e.date = Le16(entry, kEntryDateAt);
    e.size = Le32(entry, kEntrySizeAt);
    entries.push_back({std::move(e), Le16(entry, kEntryClusterAt)});
  }
  return entries;
}

std::uint32_t FatEntry(std::span<const std::uint8_t> fat, int fat_bits, std::uint32_t cluster) {
  if (fat_bits == 16) return Le16(fat, std::size_t{cluster} * 2);
  const std::uint16_t pair = Le16(fat, cluster + cluster / 2);
  return (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
}

bool ClusterIsFree(std::span<const std::uint8_t> fat, int fat_bits, std::uint32_t cluster) {
  return FatEntry(fat, fat_bits, cluster) == 0;
}

}  // namespace

bool MemoryVolume::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
  return true;
}

std::uint64_t FatLayout::FatBytesUsed() const {
  const std::uint64_t entries = std::uint64_t{cluster_count} + 2;
  return fat_bits == 12 ? (entries * 3 + 1) / 2 : entries * 2;
}

std::optional<FatLayout> ReadFatLayout(VolumeBytes& volume) {
  std::array<std::uint8_t, kBootSectorBytes> boot{};
  if (!volume.ReadAt(0, boot)) return std::nullopt;
  if (std::optional<FatLayout> layout = FromParameterBlock(boot, volume.Size())) return layout;
  return FromDos1Format(volume);
}

std::optional<std::vector<FatRootFile>> ReadFatRootFiles(VolumeBytes& volume) {
  const std::optional<FatLayout> layout = ReadFatLayout(volume);
  if (!layout) return std::nullopt;
  std::vector<std::uint8_t> root(layout->RootBytes());
  if (!volume.ReadAt(layout->RootOffset(), root)) return std::nullopt;
  return ParseRoot(root);
}

std::optional<std::vector<DirEntry>> ReadFatRoot(VolumeBytes& volume) {
  std::optional<std::vector<FatRootFile>> files = ReadFatRootFiles(volume);
  if (!files) return std::nullopt;
  std::vector<DirEntry> entries;
  entries.reserve(files->size());
  for (FatRootFile& file : *files) entries.push_back(std::move(file.entry));
  return entries;
}

std::optional<std::vector<std::uint8_t>> ReadFatFile(VolumeBytes& volume, const FatLayout& layout,
                                                     std::uint32_t first_cluster,
                                                     std::uint32_t size, std::uint64_t max_bytes) {
  if (size > max_bytes) return std::nullopt;
  std::vector<std::uint8_t> contents(size);
  if (size == 0) return contents;
  std::vector<std::uint8_t> fat(layout.FatBytesUsed());
  if (!volume.ReadAt(layout.FatOffset(), fat)) return std::nullopt;
  const std::uint64_t cluster_bytes = layout.ClusterBytes();
  const std::uint64_t data_offset =
      layout.RootOffset() + (layout.RootBytes() + layout.bytes_per_sector - 1) /
                                layout.bytes_per_sector * layout.bytes_per_sector;
  // Data clusters are 2 .. cluster_count + 1, each in one chain once: one
  // met again is a loop, whose bytes would stand in for the file's.
  const std::uint32_t last_cluster = layout.cluster_count + 1;
  std::vector<bool> seen(std::size_t{last_cluster} + 1);
  std::uint32_t cluster = first_cluster;
  std::uint64_t done = 0;
  while (done < size) {
    if (cluster < 2 || cluster > last_cluster || seen[cluster]) return std::nullopt;
    seen[cluster] = true;
    const std::uint64_t piece = std::min<std::uint64_t>(cluster_bytes, size - done);
    if (!volume.ReadAt(data_offset + std::uint64_t{cluster - 2} * cluster_bytes,
                       std::span(contents).subspan(done, piece))) {
      return std::nullopt;
    }
    done += piece;
    cluster = FatEntry(fat, layout.fat_bits, cluster);
  }
  return contents;
}

std::optional<std::uint64_t> ReadFatFreeBytes(VolumeBytes& volume) {
  const std::optional<FatLayout> layout = ReadFatLayout(volume);
  if (!layout) return std::nullopt;
  std::vector<std::uint8_t> fat(layout->FatBytesUsed());
  if (!volume.ReadAt(layout->FatOffset(), fat)) return std::nullopt;
  std::uint64_t free_clusters = 0;
  for (std::uint32_t cluster = 2; cluster < layout->cluster_count + 2; ++cluster) {
    if (ClusterIsFree(fat, layout->fat_bits, cluster)) ++free_clusters;
  }
  return free_clusters * layout->ClusterBytes();
}

}  // namespace quentaro::dos
