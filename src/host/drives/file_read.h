// Reading a file by offset, whole pieces or nothing: interrupted and short
// reads are carried on; a file that ends before the piece does fails.
#pragma once

#include <cstdint>
#include <span>

namespace quentaro::host {

// Fills out from fd at offset; false unless every byte of it was read.
bool ReadFileAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out);

}  // namespace quentaro::host
