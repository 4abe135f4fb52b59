// How much a container may unpack to, and how long reading one may take:
// bounds that keep a damaged or hostile file from exhausting memory or time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace quentaro::containers {

// The largest diskette (2.88 MB) and the largest FAT16 image read from a
// container or an archive. An image that unpacks past it is refused.
inline constexpr std::uint64_t kMaxDisketteBytes = 2949120;
inline constexpr std::uint64_t kMaxImageBytes = 64ull << 20;
inline constexpr const char* kMaxImageText = "64 MiB";

// What libarchive may hold at once (its tables, sized from what an
// archive's header says, among it), and what one LZMA decoder it starts may
// take: a dictionary as large as the largest image, and its state. No
// diskette archive comes near either.
inline constexpr std::size_t kMaxLibarchiveBytes = 256u << 20;
inline constexpr std::uint64_t kMaxLzmaMemoryBytes = kMaxImageBytes + (4u << 20);

// Archive members looked at before an archive is taken for no diskette
// archive at all.
inline constexpr std::size_t kMaxArchiveMembers = 4096;

// A sector container's decoding is given this long before it counts as
// damaged (and may write temporary files of at most this size), and so is
// the unpacking of an archive, where a few megabytes of a solid 7z archive
// can hold gigabytes of zeros before the image.
inline constexpr int kDecodeSeconds = 20;
inline constexpr std::uint64_t kDecodeFileBytes = 2 * kMaxImageBytes;

// When the unpacking of an archive gives up, and how long it was given.
struct Deadline {
  std::chrono::steady_clock::time_point at;
  std::chrono::milliseconds given;

  static Deadline In(std::chrono::milliseconds given) {
    return {std::chrono::steady_clock::now() + given, given};
  }
};

}  // namespace quentaro::containers
