// One entry of a DOS directory, as find first / find next and the label
// jobs see it, whatever the drive stands on.
#pragma once

#include <cstdint>
#include <string>

namespace quentaro::dos {

// One directory entry as DOS would see it: the 8.3 name in capitals ("NAME.EXT",
// or "NAME" without extension), the attribute bits and the stamps.
struct DirEntry {
  std::string name;
  std::uint8_t attribute = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t size = 0;
};

}  // namespace quentaro::dos
