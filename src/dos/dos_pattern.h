// How DOS's find first / find next decide that a directory entry answers a
// search: the 8.3 wildcard rule and the search attribute. Every drive source
// (folder, disk image, the test platform's in-memory drives) searches through
// these two functions, so they all match alike.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quentaro::dos {

// A name or pattern as the 11 blank-filled positions of an 8.3 directory
// entry: the part before the first point to 8 places, the part after it to 3;
// a "*" fills the rest of its part with "?" (what follows it is ignored).
using NameField = std::array<char, 11>;
NameField ToNameField(std::string_view name);

// The capital of a letter in code page 437, the same pairs the program's own
// upper-casing knows (a to z, and a-umlaut, o-umlaut, u-umlaut, e-acute,
// n-tilde, a-ring, c-cedilla); every other byte is its own capital. Fixed, not
// taken from the C locale, so a terminal's locale never changes what matches.
char DosUpperCase(char c);

// True when name (an 8.3 name such as "AUTOEXEC.BAT" or "README") answers
// pattern (without the drive, such as "*.BAT"): in all 11 positions the
// pattern has "?" or the same character, letters compared without regard to
// case. Every byte of the name is taken as it stands ("*" and "?" in a name
// are characters). A pattern whose name part is all blanks matches nothing.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// Search attribute 20h (and any other without the hidden, system, directory
// and volume bits) finds ordinary files, read-only and archived ones
// included: an entry is found when it carries no hidden, system, directory
// or volume bit that the search attribute does not also carry. A volume
// label is found only by a search that asks for it, and a search for the
// volume label alone finds nothing else.
bool SearchAdmits(std::uint8_t search_attribute, std::uint8_t entry_attribute);

}  // namespace quentaro::dos
