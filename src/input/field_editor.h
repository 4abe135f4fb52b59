// The field editor: one value typed or edited in a single-line field of fixed
// length, with a visible cursor, overwrite and insert typing, the cursor keys,
// a character filter chosen by a short mode string and a set of function and
// cursor keys that may end the edit with their own code. It reads the
// keyboard alone (no mouse) and draws only the field; the caller draws the
// window and the prompt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "input/key_reader.h"
#include "screen/console.h"

namespace quentaro::input {

// The keys that can end an edit besides Enter: exit_keys position k ("1" on)
// enables row k and the edit then ends with exit code k.
inline constexpr int kExitKeyCount = 14;
// clang-format off
inline constexpr std::uint8_t kExitKeyScans[kExitKeyCount] = {
    59, 60, 61, 62, 63, 64, 65, 66, 67, 68,  // F1 to F10
    key::kUp,                                // 11
    key::kPgUp,                              // 12
    key::kDown,                              // 13
    key::kPgDn,                              // 14
};
// clang-format on

// Edits the field of length cells at (row, col).
//
// mode, first three characters (small letters read as capitals):
//   1st "A" any printable character, "Q" only Y/y/N/n, "I" digits, "R"
//       digits and a point checked as a decimal number on Enter, "M" as "R"
//       with at most two decimals and shown as an amount after Enter, any
//       other character as "R" without the check;
//   2nd or 3rd "U" typed small letters become capitals ("A" and "Q"; with
//       "A" the initial value too), "L" capitals become small ("A" only);
//   2nd "2" or "4" an empty field is refused on Enter.
// allow_minus 1 lets the numeric modes take a leading minus sign.
// initial may be the same string as result; result holds the answer, padded
// with blanks to the field's width. fore/back are console colour numbers of
// the field; trail_back the background of the blanks right of an "M" field.
// exit_code is 0 after Enter, k after exit key k. Refused keys beep. On
// return the cursor is hidden and the console colour is fore on back.
void FieldEditor(screen::Console& console, KeyReader& keys, int row, int col, int length,
                 std::string_view mode, int allow_minus, const std::string& initial, int fore,
                 int back, int trail_back, std::string& result, std::string_view exit_keys,
                 std::int16_t& exit_code);

}  // namespace quentaro::input
