// The field editor: one value typed or edited in a single-line field of fixed
// length, with a visible cursor, overwrite and insert typing, the cursor keys,
// a character filter chosen by the field's mode and a set of function and
// cursor keys that may end the edit with their own code. It reads the
// keyboard alone (no mouse) and draws only the field; the caller draws the
// window and the prompt.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "input/key_reader.h"
#include "screen/console.h"

namespace quentaro::input {

// The keys that can end an edit besides Enter. An edit ended by one reports
// its number (F1 is 1, PgDn 14) as the exit code.
enum class ExitKey : std::int16_t {
  kF1 = 1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kUp,
  kPgUp,
  kDown,
  kPgDn,
};
inline constexpr int kExitKeyCount = 14;

// The exit code an edit ended by key k reports.
constexpr std::int16_t ExitCode(ExitKey k) { return static_cast<std::int16_t>(k); }

// The extended key code of each exit key, in exit-code order.
// clang-format off
inline constexpr std::uint8_t kExitKeyScans[kExitKeyCount] = {
    key::kF1,    // 1
    key::kF2,    // 2
    key::kF3,    // 3
    key::kF4,    // 4
    key::kF5,    // 5
    key::kF6,    // 6
    key::kF7,    // 7
    key::kF8,    // 8
    key::kF9,    // 9
    key::kF10,   // 10
    key::kUp,    // 11
    key::kPgUp,  // 12
    key::kDown,  // 13
    key::kPgDn,  // 14
};
// clang-format on

// The exit keys enabled for one edit.
class ExitKeySet {
 public:
  constexpr ExitKeySet() = default;
  constexpr ExitKeySet(std::initializer_list<ExitKey> keys) {
    for (ExitKey k : keys) Add(k);
  }
  constexpr void Add(ExitKey k) { bits_ = static_cast<std::uint16_t>(bits_ | Bit(k)); }
  constexpr bool Has(ExitKey k) const { return (bits_ & Bit(k)) != 0; }

 private:
  static constexpr std::uint16_t Bit(ExitKey k) {
    return static_cast<std::uint16_t>(1u << (ExitCode(k) - 1));
  }
  std::uint16_t bits_ = 0;
};

// What the field takes.
enum class FieldKind {
  kAny,      // any printable character, blank to tilde
  kYesNo,    // only Y, y, N and n
  kInteger,  // digits
  kDecimal,  // digits and a point, checked as a decimal number on Enter
  kAmount,   // as kDecimal with at most two decimals, shown as an amount after Enter
  kNumeric,  // digits and a point, not checked
};

// Letters converted as they are typed (and in an initial value of a kAny
// field). kUpper applies to kAny and kYesNo fields, kLower to kAny fields.
enum class LetterCase { kAsTyped, kUpper, kLower };

struct FieldMode {
  FieldKind kind = FieldKind::kAny;
  LetterCase letters = LetterCase::kAsTyped;
  bool refuse_empty = false;  // Enter on an empty or blank field beeps
};

// The field of length cells at (row, col). allow_minus lets the numeric
// kinds take a leading minus sign. fore/back are console colour numbers of
// the field (only back's low three bits count); trail_back the background of
// the three blanks kept right of a kAmount field.
struct FieldOptions {
  int row = 0;
  int col = 0;
  int length = 0;
  FieldMode mode = {};
  bool allow_minus = false;
  int fore = 0;
  int back = 0;
  int trail_back = 0;
  ExitKeySet exit_keys = {};
};

// Edits the field. initial may be the same string as result; result holds
// the answer, padded with blanks to the field's width. exit_code is 0 after
// Enter, ExitCode(k) after exit key k. Refused keys beep. On return the
// cursor is hidden and the console colour is fore on back.
void FieldEditor(screen::Console& console, KeyReader& keys, const FieldOptions& field,
                 const std::string& initial, std::string& result, std::int16_t& exit_code);

}  // namespace quentaro::input
