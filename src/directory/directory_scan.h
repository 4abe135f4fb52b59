// The directory scan: the names of a drive's files that match a wildcard
// pattern, read through DOS find first / find next into a string table, with
// their count, sorted on request. It keeps no state between calls and knows
// nothing of the print list; its callers merge the result.
#pragma once

#include <cstdint>
#include <string_view>

#include "dos/string_table.h"
#include "platform/platform.h"

namespace quentaro::directory {

// Search attribute 20h: ordinary files, read-only and archived ones included.
inline constexpr std::uint8_t kScanAttribute = dos::kAttrArchive;

// The order the names are left in: the directory's own, as find next gives
// them, or ascending by their unsigned byte codes, a name before any longer
// one it begins. kAscending stands for the sort flag "Y"; every other flag
// (" " in the callers, but "y" or "YES" as well) meant the directory's order.
enum class ScanOrder { kAsFound, kAscending };

// Reads the names matching pattern (drive and wildcards, "A:*.BAT") into
// names(1)..names(count) and the empty string into names(count + 1); elements
// above that keep what they held. The table holds 250 elements and the
// element behind the last name is used too, so a 250th match stores into
// element 251: run-time error 9 from the table.
void DirectoryScan(platform::Platform& platform, std::string_view pattern, dos::StringTable& names,
                   std::int16_t& count, ScanOrder order);

}  // namespace quentaro::directory
