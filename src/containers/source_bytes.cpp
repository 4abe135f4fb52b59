#include "containers/source_bytes.h"

#include <algorithm>

#include "host/drives/file_read.h"

namespace quentaro::containers {

bool MemoryBytes::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
  return true;
}

bool FileBytes::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset > size_ || out.size() > size_ - offset) return false;
  return host::ReadFileAt(fd_, offset, out);
}

}  // namespace quentaro::containers
