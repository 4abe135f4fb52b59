// The FAT reader over any bytes standing for a disk image: it must not
// crash, must agree with itself on whether the bytes are a diskette, and
// must give only names the search record can carry and no more free space
// than the volume's clusters hold.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "dos/fat_volume.h"

namespace {

void Fail(const char* fault) {
  std::fprintf(stderr, "fat fuzz: %s\n", fault);
  std::abort();
}

// Every byte of an entry's name counts, as it does for DOS (a control code,
// a "+", a leading blank); what the name must be is what the search record
// can carry: one to twelve bytes ("NAME.EXT"), no zero byte, which would end
// it early, and no small letter, which DOS never stores.
bool IsEntryName(std::string_view name) {
  if (name.empty() || name.size() > 12) return false;
  for (const char c : name) {
    if (c == '\0' || (c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quentaro::dos::MemoryVolume volume({data, size});
  const auto layout = quentaro::dos::ReadFatLayout(volume);
  const auto root = quentaro::dos::ReadFatRoot(volume);
  const auto free_bytes = quentaro::dos::ReadFatFreeBytes(volume);
  if (layout.has_value() != root.has_value() || layout.has_value() != free_bytes.has_value()) {
    Fail("the layout, the root and the free space disagree on whether this is a diskette");
  }
  if (!layout) return 0;
  if (layout->fat_bits != 12 && layout->fat_bits != 16) Fail("neither FAT12 nor FAT16");
  if (root->size() > layout->root_entries) Fail("more entries than the root directory holds");
  for (const auto& entry : *root) {
    if (!IsEntryName(entry.name)) Fail("an entry name the search record cannot carry");
  }
  if (*free_bytes > std::uint64_t{layout->cluster_count} * layout->ClusterBytes()) {
    Fail("more free space than the volume has clusters");
  }
  return 0;
}
