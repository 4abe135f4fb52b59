// The two kinds of ESC/P dot-matrix printer the virtual printer models, and
// the unit in which it measures paper: a 9-pin printer (the label stream is
// written for one) and a 24-pin printer, which differ in the head's height
// and in the units of the line-spacing and paper-feed commands.
#pragma once

#include <cstdint>

namespace quentaro::escp {

enum class PinCount { kNine, kTwentyFour };

// Positions and sizes are whole units of 1/1080 inch. Every step an ESC/P
// printer moves in (1/60, 1/72, 1/120, 1/180, 1/216 and 1/360 inch, and the
// widths of 10, 12, 15, 17.14 and 20 characters per inch) is a whole number
// of these units, so positions add up exactly: a label of 1.5 inch ends at
// exactly 1620 units, not at 1.4999999.
using Units = std::int32_t;
inline constexpr Units kUnitsPerInch = 1080;

constexpr double Inches(Units units) { return static_cast<double>(units) / kUnitsPerInch; }

}  // namespace quentaro::escp
