// DOS's directory search as the program sees it: the disk transfer area that
// find first / find next (INT 21h functions 4Eh, 4Fh) fill, the error codes
// they answer and the file attributes of a directory entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quentaro::dos {

// The DOS disk transfer area as find first / find next leave it: 21 bytes of
// search state, attribute (21), time (22), date (24), size (26), and the
// zero-terminated name from offset 30.
inline constexpr std::size_t kSearchRecordBytes = 43;
inline constexpr std::size_t kSearchAttributeOffset = 21;
inline constexpr std::size_t kSearchTimeOffset = 22;
inline constexpr std::size_t kSearchDateOffset = 24;
inline constexpr std::size_t kSearchSizeOffset = 26;
inline constexpr std::size_t kSearchNameOffset = 30;
using SearchRecord = std::array<std::uint8_t, kSearchRecordBytes>;

// The DOS error codes a directory search answers.
inline constexpr int kDosFileNotFound = 2;  // find first: nothing matches
inline constexpr int kDosPathNotFound = 3;  // no such drive, no diskette, a sub-folder
inline constexpr int kDosNoMoreFiles = 18;  // find next: the search is done

// DOS file attributes as the directory and the search attribute use them.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;

}  // namespace quentaro::dos
