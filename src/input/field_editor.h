// The field editor: one value typed or edited in a fixed-length field on
// the screen, with a visible cursor, overwrite and insert, the cursor keys,
// a character filter chosen by a short mode string, and function and cursor
// keys that may end the edit with their own exit code. The caller draws the
// window and the prompt; the editor draws only the field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "input/key_reader.h"
#include "screen/console.h"

namespace quentaro::input {

// Mode, first character: "A" any printable character, "Q" only Y/y/N/n,
// "I" digits, "R" a decimal number, "M" an amount, anything else digits and
// a point without checks. Second or third: "U" small letters to capitals,
// "L" capitals to small letters; second: "2" or "4" refuses an empty field.
// exit_keys: fourteen "1"/"0" flags for F1-F10, Up, PgUp, Down, PgDn.
// initial may be result itself. On return result holds the value (padded
// with blanks to the field's length), exit_code 0 for Enter or the number
// of the exit key, and the cursor is hidden.
void FieldEditor(screen::Console& console, KeyReader& keys, int row, int col, int length,
                 std::string_view mode, int allow_minus, std::string_view initial, int fore,
                 int back, int trail_back, std::string& result, std::string_view exit_keys,
                 std::int16_t& exit_code);

// The amount display of mode "M": a floating dollar sign, thousands
// separators and two decimals ("$1,234.50"); nothing for a value that is not
// a number.
std::string FormatAmount(std::string_view value);

}  // namespace quentaro::input
