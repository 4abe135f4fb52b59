// The file lists the directory scan fills and the label job prints: tables
// with elements 1..250 (a store outside them is run-time error 9) and their
// counts. Every name in PrintList has the 12-character form "NAME    .EXT".
#pragma once

#include <cstdint>

#include "dos/string_table.h"

namespace quentaro::labels {

inline constexpr int kTableSize = 250;

struct FileTable {
  dos::StringTable DirNames{1, kTableSize, dos::ErrorPlace::kDirNamesStore};
  std::int16_t ScanCount = 0;
  std::int16_t DriveFileCount = 0;
  dos::StringTable PrintList{1, kTableSize, dos::ErrorPlace::kPrintListStore};
  std::int16_t PrintCount = 0;
  dos::StringTable MarkList{1, kTableSize, dos::ErrorPlace::kMarkListStore};
};

}  // namespace quentaro::labels
