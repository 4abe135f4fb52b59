// The fixed 12-character form in which the program keeps, compares, shows and
// prints file names: the name part blank-filled to 8, a point, the extension
// blank-filled to 3 ("COMMAND .COM", "README  .   "). Pure; callers store it.
#pragma once

#include <string>
#include <string_view>

namespace quentaro::directory {

// Splits at the first point; the extension is at most the three characters
// after it. A name part longer than 8 is kept whole (the scan never returns
// one), so the result is then longer than 12.
std::string FormatFileName(std::string_view name);

}  // namespace quentaro::directory
