/*
 * Turns a stream of terminal output bytes into the screen it would leave. Feed passes each byte to
 * a state machine that either prints it, acts on it as a control, or gathers an escape sequence
 * until its final byte picks a handler. Printing, erasing and scrolling all write one row-major
 * grid of cells, using the position, pen and character sets held together in the cursor. Index and
 * ReverseIndex decide between moving and scrolling, so line feeds, wraps and escapes share the
 * same region rules. What no handler accepts is recorded as text through Unknown, which reads the
 * sequence gathered so far.
 */
#include "support/vt_model.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <utility>

#include "dos/cp437.h"

namespace quentaro::test_support {

namespace {

constexpr std::uint8_t kEsc = 0x1B;

// Pairs a character as received with the glyph that a cell holds while line drawing is in use.
struct LineDrawingGlyph {
  char letter;
  char32_t glyph;
};

// The line-drawing set as tmux draws it (and as tests/e2e/screen_cells.py
// reads it back): the VT100 special graphics of 0x5F-0x7E, and the arrows,
// block and diamond that terminfo's acsc adds below them.
// clang-format off
constexpr LineDrawingGlyph kLineDrawing[] = {
    {'+', U'\u2192'},  // arrow pointing right
    {',', U'\u2190'},  // arrow pointing left
    {'-', U'\u2191'},  // arrow pointing up
    {'.', U'\u2193'},  // arrow pointing down
    {'0', U'\u25AE'},  // solid square block
    {'`', U'\u25C6'},  // diamond
    {'a', U'\u2592'},  // checker board
    {'f', U'\u00B0'},  // degree
    {'g', U'\u00B1'},  // plus/minus
    {'h', U'\u2592'},  // board of squares
    {'i', U'\u2603'},  // lantern
    {'j', U'\u2518'},  // lower right corner
    {'k', U'\u2510'},  // upper right corner
    {'l', U'\u250C'},  // upper left corner
    {'m', U'\u2514'},  // lower left corner
    {'n', U'\u253C'},  // crossing lines
    {'o', U'\u23BA'},  // scan line 1
    {'p', U'\u23BB'},  // scan line 3
    {'q', U'\u2500'},  // horizontal line
    {'r', U'\u23BC'},  // scan line 7
    {'s', U'\u23BD'},  // scan line 9
    {'t', U'\u251C'},  // tee pointing right
    {'u', U'\u2524'},  // tee pointing left
    {'v', U'\u2534'},  // tee pointing up
    {'w', U'\u252C'},  // tee pointing down
    {'x', U'\u2502'},  // vertical line
    {'y', U'\u2264'},  // less than or equal
    {'z', U'\u2265'},  // greater than or equal
    {'{', U'\u03C0'},  // pi
    {'|', U'\u2260'},  // not equal
    {'}', U'\u00A3'},  // pound sign
    {'~', U'\u00B7'},  // bullet
};
// clang-format on

char32_t InLineDrawing(char32_t ch) {
  for (const LineDrawingGlyph& g : kLineDrawing) {
    if (static_cast<char32_t>(static_cast<unsigned char>(g.letter)) == ch) return g.glyph;
  }
  // Anything outside the table, such as 'A' or a character decoded from several bytes, passes
  // through unchanged.
  return ch;
}

// Parameters of a control sequence: empty ones count as absent (-1).
std::vector<int> Parameters(std::string_view text) {
  // "5;;12" gives 5, -1, 12, and an empty text gives a single -1, so the result is never empty. A
  // colon separates just as a semicolon does.
  std::vector<int> params;
  int value = -1;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      // Capping at every digit keeps the next multiplication by ten within int, however many
      // digits arrive.
      if (value > 100000) value = 100000;
    } else if (c == ';' || c == ':') {
      params.push_back(value);
      value = -1;
    }
  }
  params.push_back(value);
  return params;
}

// An omitted parameter and one past the end both give the caller's default; an explicit 0 is
// returned as 0.
int Param(const std::vector<int>& params, std::size_t i, int absent) {
  return i < params.size() && params[i] >= 0 ? params[i] : absent;
}

// At least one: a count of zero moves as far as one.
int Count(const std::vector<int>& params, std::size_t i = 0) {
  return std::max(1, Param(params, i, 1));
}

}  // namespace

// The grid and the bottom margin are computed from rows_ and columns_, so those members must stay
// declared before them. bottom_ is the last row of the region, inclusive.
VtModel::VtModel(VtOptions options)
    : options_(options),
      rows_(options.rows),
      columns_(options.columns),
      cells_(static_cast<std::size_t>(rows_ * columns_)),
      bottom_(rows_ - 1) {}

const VtCell& VtModel::cell(int row, int col) const {
  assert(row >= 0 && row < rows_ && col >= 0 && col < columns_);
  return cells_[static_cast<std::size_t>(row * columns_ + col)];
}

// Unlike cell(), this checks no bounds: row and col must already lie inside the grid.
VtCell& VtModel::At(int row, int col) {
  return cells_[static_cast<std::size_t>(row * columns_ + col)];
}

std::string VtModel::Row(int row) const {
  std::string out;
  for (int col = 0; col < columns_; ++col) dos::AppendUtf8(out, cell(row, col).ch);
  return out;
}

bool VtModel::PrivateMode(int mode) const {
  // A mode switched off is stored as false, so the lookup must come before the defaults, or a
  // hidden cursor would read as visible.
  const auto it = private_modes_.find(mode);
  if (it != private_modes_.end()) return it->second;
  return mode == 25 || mode == 7;
}

bool VtModel::line_drawing() const {
  // Both designations and the shift live in the cursor, so saving and restoring it brings back the
  // character set as well.
  return (cursor_.shifted_out ? cursor_.g1 : cursor_.g0) == '0';
}

void VtModel::Resize(int rows, int columns) {
  // A cell's index depends on the width: row 1, column 0 is index 80 on 80 columns but 100 on 100.
  // The cells are therefore copied one by one, and rows_ and columns_ keep their old values until
  // that is done, because cell() reads with them.
  std::vector<VtCell> resized(static_cast<std::size_t>(rows * columns));
  for (int row = 0; row < std::min(rows, rows_); ++row) {
    for (int col = 0; col < std::min(columns, columns_); ++col) {
      resized[static_cast<std::size_t>(row * columns + col)] = cell(row, col);
    }
  }
  cells_ = std::move(resized);
  main_cells_.clear();
  // Leaving the alternate screen copies main_cells_ over the grid, so it must have the new size;
  // the main screen then comes back blank.
  if (alternate_) main_cells_.assign(cells_.size(), VtCell{});
  rows_ = rows;
  columns_ = columns;
  top_ = 0;
  bottom_ = rows - 1;
  cursor_.row = std::min(cursor_.row, rows - 1);
  cursor_.col = std::min(cursor_.col, columns - 1);
  cursor_.wrap_pending = false;
}

void VtModel::Feed(std::string_view bytes) {
  // The parser's state outlives the call, so a sequence or a UTF-8 character may be split between
  // two calls.
  for (const char c : bytes) Byte(static_cast<std::uint8_t>(c));
}

void VtModel::Unknown(std::string_view why) {
  std::string shown;
  // Builds a printable form: the bytes 1B 5B 35 6E are listed as \E[5n, and another control byte
  // such as 05 as \x05.
  for (const char c : sequence_) {
    const auto u = static_cast<unsigned char>(c);
    if (u == kEsc) {
      shown += "\\E";
    } else if (u < 0x20 || u == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      shown += hex;
    } else {
      shown += c;
    }
  }
  if (!why.empty()) shown.append(" (").append(why).append(")");
  unknown_.push_back(shown);
}

void VtModel::Byte(std::uint8_t byte) {
  switch (state_) {
    case State::kGround:
      Ground(byte);
      return;
    case State::kEscape:
      // Each byte is kept as it arrives, both for Unknown and because CsiFinal parses its
      // parameters out of this text.
      sequence_ += static_cast<char>(byte);
      if (byte == '[') {
        state_ = State::kCsi;
      } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^') {
        state_ = State::kString;  // OSC, DCS, APC, PM: passed over to their end
        // A string never reaches EscapeFinal or CsiFinal, which forget the last character for
        // other sequences, so it is forgotten here.
        last_graphic_ = 0;
      } else if (byte == '(' || byte == ')') {
        charset_slot_ = static_cast<char>(byte);
        state_ = State::kCharset;
      } else if (byte == kEsc) {
        StartEscape();
      } else {
        state_ = State::kGround;
        EscapeFinal(byte);
      }
      return;
    case State::kCharset:
      sequence_ += static_cast<char>(byte);
      state_ = State::kGround;
      last_graphic_ = 0;
      // A designation refused here leaves the slot with the set it had.
      if (byte != '0' && byte != 'B') {
        Unknown("a character set not modelled");
      } else if (charset_slot_ == '(') {
        cursor_.g0 = static_cast<char>(byte);
      } else {
        cursor_.g1 = static_cast<char>(byte);
      }
      return;
    case State::kCsi:
      // An ESC abandons the unfinished sequence without reporting it and starts another.
      if (byte == kEsc) {
        StartEscape();
        return;
      }
      if (byte < 0x20) {
        Control(byte);  // a control inside a sequence acts at once
        return;
      }
      sequence_ += static_cast<char>(byte);
      // Bytes 0x40 to 0x7E end the sequence; those from 0x20 to 0x3F are parameters and
      // intermediates and only accumulate.
      if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::kGround;
        CsiFinal(byte);
      } else if (byte > 0x7E) {
        state_ = State::kGround;
        Unknown("a byte no control sequence holds");
      }
      return;
    case State::kString:
      // A string ends at BEL or at ESC followed by a backslash; its contents are not kept.
      if (byte == 0x07) {
        state_ = State::kGround;
      } else if (byte == kEsc) {
        state_ = State::kStringEscape;
      }
      return;
    case State::kStringEscape:
      // An ESC followed by anything else was part of the string, which goes on.
      state_ = byte == '\\' ? State::kGround : State::kString;
      return;
  }
}

void VtModel::StartEscape() {
  // GCC 12 bug 105329: a literal assigned to a string cannot overlap its buffer.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  sequence_ = "\x1B";
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
  state_ = State::kEscape;
}

void VtModel::Ground(std::uint8_t byte) {
  if (utf8_left_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      // Each continuation byte adds six bits. For E2 94 80 the lead leaves 2, then 2 << 6 | 0x14
      // is 0x94, then 0x94 << 6 | 0 is 0x2500, the horizontal line.
      utf8_ = (utf8_ << 6) | (byte & 0x3F);
      if (--utf8_left_ == 0) Print(utf8_);
      return;
    }
    // There is no return after this, so the interrupting byte is still handled below: C3 41 prints
    // the replacement character and then 'A'.
    utf8_left_ = 0;
    Print(U'\uFFFD');  // cut short: the byte starts something new
  }
  if (byte < 0x20) {
    Control(byte);
  } else if (byte < 0x7F) {
    Print(byte);
  } else if (byte == 0x7F) {
    // DEL does nothing on a VT terminal.
  } else if ((byte & 0xE0) == 0xC0) {
    utf8_ = byte & 0x1F;
    utf8_left_ = 1;
  } else if ((byte & 0xF0) == 0xE0) {
    utf8_ = byte & 0x0F;
    utf8_left_ = 2;
  } else if ((byte & 0xF8) == 0xF0) {
    utf8_ = byte & 0x07;
    utf8_left_ = 3;
  } else {
    // Reached by a continuation byte with no lead before it and by F8 to FF.
    Print(U'\uFFFD');
  }
}

void VtModel::Control(std::uint8_t byte) {
  // ESC is exempt because REP itself begins with one; the handler of the finished sequence clears
  // the character instead.
  if (byte != kEsc) last_graphic_ = 0;
  switch (byte) {
    case 0x07:
      ++bells_;
      return;
    case 0x08:
      cursor_.col = std::max(0, cursor_.col - 1);
      cursor_.wrap_pending = false;
      return;
    case 0x09:
      // Tab stops are fixed at every eighth column: from column 10 the cursor goes to 16, and from
      // 78 on an 80-column screen to 79, not 80.
      cursor_.col = std::min(columns_ - 1, (cursor_.col / 8 + 1) * 8);
      cursor_.wrap_pending = false;
      return;
    case 0x0A:
    case 0x0B:
    case 0x0C:
      // A line feed alone: the terminal's new-line mode is off.
      Index();
      return;
    case 0x0D:
      cursor_.col = 0;
      cursor_.wrap_pending = false;
      return;
    case 0x0E:
      cursor_.shifted_out = true;
      return;
    case 0x0F:
      cursor_.shifted_out = false;
      return;
    case kEsc:
      StartEscape();
      return;
    case 0x00:
      return;  // NUL is padding
    default: {
      // Unknown reports sequence_, so the control stands in for it briefly. The old text is put
      // back because a control may arrive in the middle of a control sequence whose parameters are
      // still needed.
      const std::string before = std::exchange(sequence_, std::string(1, static_cast<char>(byte)));
      Unknown("a control");
      sequence_ = before;
    }
  }
}

void VtModel::Print(char32_t ch) {
  // Stored before the line-drawing mapping, since REP sends it through Print again and it would
  // otherwise be mapped twice.
  last_graphic_ = ch;
  if (line_drawing()) ch = InLineDrawing(ch);
  // A wrap left pending happens only now that another character follows. If automatic margins were
  // switched off meanwhile, the character overwrites the last column instead.
  if (cursor_.wrap_pending && PrivateMode(7)) {
    cursor_.col = 0;
    cursor_.wrap_pending = false;
    Index();
  }
  // Taken after the wrap, which may have changed the cursor's row and column.
  VtCell& c = At(cursor_.row, cursor_.col);
  // The pen is a whole cell, so copying it sets every attribute but also its blank character; ch
  // must be set afterwards.
  c = cursor_.pen;
  c.ch = ch;
  if (cursor_.col < columns_ - 1) {
    ++cursor_.col;
  } else if (PrivateMode(7)) {
    // With 80 columns the 80th character leaves the cursor on column 79 and scrolls nothing, even
    // on the bottom row. With automatic margins off, neither branch runs and the cursor stays put.
    if (options_.deferred_wrap) {
      cursor_.wrap_pending = true;
    } else {
      cursor_.col = 0;
      Index();
    }
  }
}

void VtModel::EscapeFinal(std::uint8_t byte) {
  last_graphic_ = 0;
  switch (byte) {
    case 'D':
      Index();
      return;
    case 'E':
      cursor_.col = 0;
      Index();
      return;
    case 'M':
      ReverseIndex();
      return;
    case '7':
      (alternate_ ? alternate_saved_ : saved_) = cursor_;
      return;
    case '8':
      // With nothing saved on this screen, this gives a default cursor: top left, plain pen, ASCII
      // sets.
      cursor_ = alternate_ ? alternate_saved_ : saved_;
      return;
    case '=':
      keypad_application_ = true;
      return;
    case '>':
      keypad_application_ = false;
      return;
    // Replaces the whole model, so the counters and the unknown list start afresh too. The size
    // comes from rows_ and columns_ because Resize does not update options_.
    case 'c':
      *this = VtModel(VtOptions{.rows = rows_,
                                .columns = columns_,
                                .deferred_wrap = options_.deferred_wrap,
                                .back_colour_erase = options_.back_colour_erase,
                                .repeat_multibyte = options_.repeat_multibyte});
      return;
    default:
      Unknown();
  }
}

void VtModel::CsiFinal(std::uint8_t final) {
  // Only REP itself looks at the character written before it.
  const char32_t last_graphic = std::exchange(last_graphic_, 0);
  // sequence_: ESC [ parameters intermediates final.
  std::string_view body(sequence_);
  body.remove_prefix(2);
  body.remove_suffix(1);
  char marker = 0;
  if (!body.empty() && body.front() >= '<' && body.front() <= '?') {
    marker = body.front();
    body.remove_prefix(1);
  }
  const bool intermediates = body.find_first_of(" !\"#$%&'()*+,-./") != std::string_view::npos;
  const std::vector<int> params = Parameters(body);
  // Refused before the dispatch on the final byte; otherwise ESC [ > 4 m would be taken for SGR 4
  // and switch underlining on.
  if (intermediates || (marker != 0 && marker != '?')) {
    Unknown();
    return;
  }
  if (marker == '?') {
    switch (final) {
      case 'h':
      case 'l':
        for (const int mode : params) {
          if (mode < 0) continue;
          const bool on = final == 'h';
          // Acts only on a real change: entering twice would save the alternate screen over the
          // main one.
          if (mode == 1049 && on != alternate_) {
            if (on) {
              saved_ = cursor_;
              // The copy must be taken before ClearScreen wipes the grid.
              main_cells_ = cells_;
              alternate_ = true;
              ClearScreen();
            } else {
              cells_ = main_cells_;
              main_cells_.clear();
              alternate_ = false;
              cursor_ = saved_;
            }
          }
          // Every private mode is recorded, even one with no effect here, so PrivateMode can
          // answer for it and it does not count as unknown.
          private_modes_[mode] = on;
        }
        return;
      case 'c':
        return;  // the Linux console's cursor shape
      default:
        Unknown();
        return;
    }
  }
  Cursor& c = cursor_;
  switch (final) {
    case 'A':
      // Up and down stop at the margin of the region the cursor is in.
      c.row = std::max(c.row >= top_ ? top_ : 0, c.row - Count(params));
      break;
    case 'B':
      // With a region of rows 0 to 9 on 25 rows, moving down 20 from row 5 stops at 9, and from
      // row 12, already below the region, at 24.
      c.row = std::min(c.row <= bottom_ ? bottom_ : rows_ - 1, c.row + Count(params));
      break;
    case 'C':
      c.col = std::min(columns_ - 1, c.col + Count(params));
      break;
    case 'D':
      c.col = std::max(0, std::min(c.col, columns_ - 1) - Count(params));
      break;
    case 'G':
    case '`':
      // Columns arrive 1-based. Both 0 and an omitted value give column 0, and 200 on an 80-column
      // screen gives 79.
      c.col = std::clamp(Param(params, 0, 1) - 1, 0, columns_ - 1);
      break;
    case 'd':
      c.row = std::clamp(Param(params, 0, 1) - 1, 0, rows_ - 1);
      break;
    case 'H':
    case 'f':
      c.row = std::clamp(Param(params, 0, 1) - 1, 0, rows_ - 1);
      c.col = std::clamp(Param(params, 1, 1) - 1, 0, columns_ - 1);
      break;
    case 'J': {
      const int mode = Param(params, 0, 0);
      if (mode == 0) {
        EraseCells(c.row, c.col, columns_);
        for (int row = c.row + 1; row < rows_; ++row) EraseCells(row, 0, columns_);
      } else if (mode == 1) {
        for (int row = 0; row < c.row; ++row) EraseCells(row, 0, columns_);
        // The cell under the cursor is erased too, hence the + 1 for an exclusive end.
        EraseCells(c.row, 0, c.col + 1);
      } else if (mode == 2) {
        for (int row = 0; row < rows_; ++row) EraseCells(row, 0, columns_);
      } else {
        Unknown();
      }
      break;
    }
    case 'K': {
      const int mode = Param(params, 0, 0);
      if (mode == 0) {
        EraseCells(c.row, c.col, columns_);
      } else if (mode == 1) {
        EraseCells(c.row, 0, c.col + 1);
      } else if (mode == 2) {
        EraseCells(c.row, 0, columns_);
      } else {
        Unknown();
      }
      break;
    }
    case 'X':
      EraseCells(c.row, c.col, std::min(columns_, c.col + Count(params)));
      break;
    case 'r': {
      // Margins arrive 1-based and inclusive: 5;10 becomes rows 4 to 9. An omitted or too large
      // bottom means the last row.
      const int top = Param(params, 0, 1) - 1;
      const int bottom = std::min(Param(params, 1, rows_), rows_) - 1;
      // A region of fewer than two lines is refused; a region homes the cursor.
      if (top >= 0 && top < bottom) {
        top_ = top;
        bottom_ = bottom;
        c.row = 0;
        c.col = 0;
      }
      break;
    }
    case 'm':
      // Returns rather than breaks, so changing attributes after the last column was written keeps
      // the pending wrap.
      Sgr(params);
      return;
    case 'b': {
      // Terminals part where the repetition would pass the right margin
      // (tmux stops there, xterm wraps), and after anything but a
      // character it repeats nothing (tmux) or an older one (xterm).
      const int count = Count(params);
      if (last_graphic == 0) {
        Unknown("REP with no character written just before");
      } else if (last_graphic >= 0x80 && !options_.repeat_multibyte) {
        Unknown("REP of a character of several bytes");
      } else if (c.wrap_pending || c.col + count > columns_) {
        // From column 75 of 80, five repetitions just fill the row, while six are refused and none
        // is printed.
        Unknown("REP past the right margin");
      } else {
        for (int k = 0; k < count; ++k) Print(last_graphic);
        // Print has just stored the character again; clearing it makes a second REP straight after
        // this one count as unknown.
        last_graphic_ = 0;
      }
      return;
    }
    case 'h':
    case 'l':
    case 't':
      return;  // ANSI modes (screen's cursor visibility 34) and window operations
    default:
      Unknown();
      return;
  }
  // Sequences that break out of the switch, moves and erasures among them, cancel a pending wrap,
  // so the next character lands at the cursor.
  c.wrap_pending = false;
}

void VtModel::Sgr(const std::vector<int>& params) {
  VtCell& pen = cursor_.pen;
  for (std::size_t i = 0; i < params.size(); ++i) {
    // An omitted parameter counts as 0, so a bare ESC [ m resets the pen.
    const int p = params[i] < 0 ? 0 : params[i];
    if (p == 0) {
      pen = VtCell{};
    } else if (p == 1) {
      pen.bold = true;
    } else if (p == 2) {
      pen.dim = true;
    } else if (p == 4) {
      pen.underline = true;
    } else if (p == 5) {
      pen.blink = true;
    } else if (p == 7) {
      pen.reverse = true;
    } else if (p == 8) {
      pen.invisible = true;
    } else if (p == 10) {
      // The Linux console's primary font: the one in use.
    } else if (p == 22) {
      pen.bold = pen.dim = false;
    } else if (p == 24) {
      pen.underline = false;
    } else if (p == 25) {
      pen.blink = false;
    } else if (p == 27) {
      pen.reverse = false;
    } else if (p == 28) {
      pen.invisible = false;
    } else if (p >= 30 && p <= 37) {
      pen.fg = p - 30;
    } else if (p == 39) {
      pen.fg = kVtDefaultColour;
    } else if (p >= 40 && p <= 47) {
      pen.bg = p - 40;
    } else if (p == 49) {
      pen.bg = kVtDefaultColour;
    } else if (p >= 90 && p <= 97) {
      // The bright colours are numbers 8 to 15: 91 gives 9.
      pen.fg = p - 90 + 8;
    } else if (p >= 100 && p <= 107) {
      pen.bg = p - 100 + 8;
    } else if ((p == 38 || p == 48) && Param(params, i + 1, -1) == 5 &&
               Param(params, i + 2, -1) >= 0 && Param(params, i + 2, -1) <= 255) {
      (p == 38 ? pen.fg : pen.bg) = params[i + 2];
      // Skips the 5 and the colour number, which would otherwise be read as attributes, the 5 as
      // blink.
      i += 2;
    } else {
      Unknown("an attribute not modelled");
      // Stops here because the parameters that follow may belong to the unknown one; attributes
      // set before it stay.
      return;
    }
  }
}

VtCell VtModel::Blank() const {
  VtCell blank;
  // Only the background carries over; reverse, underline and the rest never mark an erased cell.
  if (options_.back_colour_erase) blank.bg = cursor_.pen.bg;
  return blank;
}

void VtModel::EraseCells(int row, int from_col, int to_col) {
  // The range is clipped to the row, and an empty or inverted one erases nothing.
  for (int col = std::max(0, from_col); col < std::min(to_col, columns_); ++col) {
    At(row, col) = Blank();
  }
}

void VtModel::ClearScreen() {
  for (int row = 0; row < rows_; ++row) EraseCells(row, 0, columns_);
}

void VtModel::Index() {
  cursor_.wrap_pending = false;
  // Only the bottom margin scrolls. Below the region the cursor moves down until the last row and
  // then stays there; the column never changes.
  if (cursor_.row == bottom_) {
    ScrollUp(top_, bottom_);
  } else if (cursor_.row < rows_ - 1) {
    ++cursor_.row;
  }
}

void VtModel::ReverseIndex() {
  cursor_.wrap_pending = false;
  // The mirror of Index: only the top margin scrolls, and above the region the cursor stops at row
  // 0.
  if (cursor_.row == top_) {
    ScrollDown(top_, bottom_);
  } else if (cursor_.row > 0) {
    --cursor_.row;
  }
}

void VtModel::ScrollUp(int top, int bottom) {
  // Goes from the top down so that each row is read before it is overwritten: for rows 2 to 4, row
  // 3 goes to 2, 4 to 3, and 4 is blanked.
  for (int row = top; row < bottom; ++row) {
    for (int col = 0; col < columns_; ++col) At(row, col) = At(row + 1, col);
  }
  EraseCells(bottom, 0, columns_);
  ++(top == 0 && bottom == rows_ - 1 ? screen_scrolls_ : region_scrolls_);
}

void VtModel::ScrollDown(int top, int bottom) {
  // Goes from the bottom up for the same reason; the other order would copy the top row into the
  // whole region.
  for (int row = bottom; row > top; --row) {
    for (int col = 0; col < columns_; ++col) At(row, col) = At(row - 1, col);
  }
  EraseCells(top, 0, columns_);
  ++(top == 0 && bottom == rows_ - 1 ? screen_scrolls_ : region_scrolls_);
}

}  // namespace quentaro::test_support
