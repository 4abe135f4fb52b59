// The FAT reader over any bytes standing for a disk image: it must not
// crash, must agree with itself on whether the bytes are a diskette, and
// must give only entries DOS could name and no more free space than the
// volume's clusters hold.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/fat_image_source.h"
#include "platform/short_name.h"

namespace {

using quentaro::platform::IsShortNameByte;

void Fail(const char* fault) {
  std::fprintf(stderr, "fat fuzz: %s\n", fault);
  std::abort();
}

// Blanks may stand inside a FAT name, but never end a part (they are its
// padding) or open the name.
bool IsNamePart(std::string_view part, std::size_t most) {
  if (part.empty() || part.size() > most || part.back() == ' ') return false;
  for (const char c : part) {
    if (c != ' ' && !IsShortNameByte(static_cast<std::uint8_t>(c))) return false;
  }
  return true;
}

bool IsEntryName(std::string_view name) {
  if (name.empty() || name.front() == ' ') return false;
  const std::size_t point = name.find('.');
  if (point == std::string_view::npos) return IsNamePart(name, 8);
  return IsNamePart(name.substr(0, point), 8) && IsNamePart(name.substr(point + 1), 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quentaro::platform::MemoryVolume volume({data, size});
  const auto layout = quentaro::platform::ReadFatLayout(volume);
  const auto root = quentaro::platform::ReadFatRoot(volume);
  const auto free_bytes = quentaro::platform::ReadFatFreeBytes(volume);
  if (layout.has_value() != root.has_value() || layout.has_value() != free_bytes.has_value()) {
    Fail("the layout, the root and the free space disagree on whether this is a diskette");
  }
  if (!layout) return 0;
  if (layout->fat_bits != 12 && layout->fat_bits != 16) Fail("neither FAT12 nor FAT16");
  if (root->size() > layout->root_entries) Fail("more entries than the root directory holds");
  for (const auto& entry : *root) {
    if (!IsEntryName(entry.name)) Fail("an entry name DOS could not hold");
  }
  if (*free_bytes > std::uint64_t{layout->cluster_count} * layout->ClusterBytes()) {
    Fail("more free space than the volume has clusters");
  }
  return 0;
}
