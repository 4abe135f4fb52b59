// The print list: built from the drive's scans, and shown on the working
// screen sorted by unsigned bytes and written in five columns from row 7,
// below the caption row. Only the first 95 names fit on the screen; the
// label job prints them all.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "labels/file_table.h"
#include "platform/platform.h"
#include "screen/colour_scheme.h"
#include "screen/window_stack.h"

namespace quentaro::labels {

// Sorts PrintList(1..PrintCount). When anything has been chosen (a
// TypeState above 0 or MergeMode set) rows 6-25 are cleared and captioned
// " FILES TO PRINT " first; the names are written in the console's colour.
void ShowPrintList(screen::Screen& screen, FileTable& files,
                   const std::array<std::int16_t, 4>& type_state, std::int16_t merge_mode,
                   const screen::ColourScheme& colours);

// Whether a scan's names already on the print list are appended again.
enum class Merge { kAppendAll, kSkipListed };

// Scans the drive for search_pattern ("A:*.BAT") into DirNames/ScanCount,
// formats each name ("NAME    .EXT") in place and appends it to PrintList
// (a 251st name is run-time error 9).
void ScanAndMerge(platform::Platform& platform, const std::string& search_pattern, FileTable& files,
                  Merge merge);

// Sorts entries 1..count of a table ascending by unsigned bytes, a prefix
// first.
void SortTable(dos::StringTable& table, int count);

}  // namespace quentaro::labels
