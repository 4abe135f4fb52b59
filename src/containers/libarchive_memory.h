// The bounds libarchive's memory is kept within (libarchive_memory.cpp):
// what it last asked for beyond them, so that a reading refused for it can
// say why.
#pragma once

#include <cstdint>

namespace quentaro::containers {

struct MemoryRefusal {
  std::uint64_t asked = 0;  // bytes an allocation or a decoder would have taken; 0: none
  std::uint64_t limit = 0;  // the bound it would have passed
};

// The last refusal since ForgetMemoryRefusal().
MemoryRefusal LastMemoryRefusal();
void ForgetMemoryRefusal();

}  // namespace quentaro::containers
