// Little-endian 16-, 32- and 64-bit fields in bytes on disk and in the DOS search
// record, read and written explicitly (never through a cast to a struct).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quentaro::dos {

inline std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

inline std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{Le16(bytes, at)} | std::uint32_t{Le16(bytes, at + 2)} << 16;
}

inline std::uint64_t Le64(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint64_t{Le32(bytes, at)} | std::uint64_t{Le32(bytes, at + 4)} << 32;
}

inline void PutLe16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutLe32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  PutLe16(bytes, at, static_cast<std::uint16_t>(value));
  PutLe16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace quentaro::dos
