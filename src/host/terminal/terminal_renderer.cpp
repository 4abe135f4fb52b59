#include "host/terminal/private/terminal_renderer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/cp437.h"
#include "host/terminal/private/line_drawing.h"

namespace quentaro::host {

namespace {

// PC colour number -> terminal colour: the PC counts blue as 1 and brown as
// 6, the terminal's ANSI order has blue at 4 and yellow/brown at 3.
// clang-format off
constexpr std::array<int, 8> kPcToTerminal = {
    0,  // black
    4,  // blue
    2,  // green
    6,  // cyan
    1,  // red
    5,  // magenta
    3,  // brown
    7,  // light grey
};
// clang-format on

// Where two ECMA-48 SGR sequences (CSI params m) from the description follow
// each other, one sequence with both lists of parameters does the same in
// fewer bytes.
std::string MergeSgr(const std::string& s) {
  auto sgr_at = [&s](std::size_t i, std::size_t& end) {
    if (i + 2 > s.size() || s[i] != '\033' || s[i + 1] != '[') return false;
    std::size_t j = i + 2;
    while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';')) ++j;
    if (j >= s.size() || s[j] != 'm') return false;
    end = j + 1;
    return true;
  };
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t end = 0;
    if (!sgr_at(i, end)) {
      out += s[i++];
      continue;
    }
    // An empty parameter list means 0.
    auto params_of = [&s](std::size_t from, std::size_t to) {
      const std::string_view params(s.data() + from + 2, to - from - 3);
      return params.empty() ? std::string_view("0") : params;
    };
    out.append("\033[").append(params_of(i, end));
    i = end;
    std::size_t next = 0;
    while (sgr_at(i, next)) {
      out.append(";").append(params_of(i, next));
      i = next;
    }
    out.append("m");
  }
  return out;
}

// s n times; nothing (no way) where that would be limit bytes or more,
// which another way already beats.
std::string Repeat(const std::string& s, int n, std::size_t limit) {
  if (s.size() * static_cast<std::size_t>(n) >= limit) return {};
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A way of moving the cursor, and its place among the ways weighed: of
// two as short, the one with the lower rank is taken, whichever was worked
// out first.
struct Way {
  std::string bytes;
  int rank = 0;
};

// Keeps way as the best where it is one (not empty) and cheaper.
void Consider(Way& best, const std::string& way, int rank) {
  if (way.empty()) return;
  if (best.bytes.empty() || way.size() < best.bytes.size() ||
      (way.size() == best.bytes.size() && rank < best.rank)) {
    best = {way, rank};
  }
}

std::size_t Index(int row, int col) {
  return static_cast<std::size_t>(row * platform::kScreenColumns + col) * 2;
}

}  // namespace

struct TerminalRenderer::PenTrial {
  std::optional<Pen> pen;
  std::optional<bool> acs;
  std::string out;
};

TerminalRenderer::TerminalRenderer(TerminfoDescription caps, RendererSettings settings)
    : caps_(std::move(caps)), utf8_(settings.utf8) {
  const TerminfoDescription& c = caps_;
  colour_ = !settings.monochrome && c.number(Cap::kColors) >= 8 && c.has(Cap::kSetaf) &&
            c.has(Cap::kSetab);
  erase_is_black_ = !colour_ || c.flag(Cap::kBce);
  // 16 foregrounds where the terminal has them (and the pairs to combine
  // them with 8 backgrounds), else 8 with bright foregrounds in bold.
  bright_by_bold_ = !(c.number(Cap::kColors) >= 16 && c.number(Cap::kPairs) >= 129);
  mouse_available_ = settings.mouse && c.has(Cap::kKmous);
  // rep as xterm's entry has it (p1 sent as itself, then ECMA-48 REP of
  // the rest): what follows the character does not depend on it, so it
  // repeats whatever glyph was written last, of any number of bytes.
  if (c.has(Cap::kRep)) {
    const std::string x = c.Expand(Cap::kRep, 'x', 5);
    const std::string y = c.Expand(Cap::kRep, 'y', 5);
    repeat_ = x.size() > 1 && x.front() == 'x' && y.front() == 'y' &&
              x.compare(1, std::string::npos, y, 1) == 0 &&
              x.find_first_of("xy", 1) == std::string::npos;
  }
  repeat_multibyte_ = settings.repeat_multibyte;
  // Cursor addressing's shortest and longest forms on the screen, with the
  // fewest and the most digits.
  const auto address_size = [&c](int row, int col) {
    return (row == 0 && col == 0 && c.has(Cap::kHome)) ? c.str(Cap::kHome).size()
                                                       : c.Expand(Cap::kCup, row, col).size();
  };
  shortest_address_ = std::min({address_size(0, 0), address_size(0, 1), address_size(1, 1)});
  longest_address_ = address_size(platform::kScreenRows - 1, platform::kScreenColumns - 1);
  // The shortest form of each parameterised motion: with the parameter of
  // the fewest digits.
  for (const Cap cap : {Cap::kCuu, Cap::kCud, Cap::kCuf, Cap::kCub, Cap::kHpa, Cap::kVpa}) {
    least_[static_cast<std::size_t>(cap)] =
        std::min(c.Expand(cap, 0).size(), c.Expand(cap, 1).size());
  }
  const std::string& acsc = c.str(Cap::kAcsc);
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
    const auto letter = static_cast<unsigned char>(acsc[i]);
    if (letter < acs_map_.size()) acs_map_[letter] = acsc[i + 1];
  }
}

void TerminalRenderer::SetSize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
}

std::string TerminalRenderer::EnterScreen() {
  const TerminfoDescription& c = caps_;
  std::string out = c.str(Cap::kSmcup) + c.str(Cap::kSmkx);
  // Where frames are drawn with the line-drawing set, smacs may switch to
  // a set that enacs has to put in place first.
  if (!utf8_) out += c.str(Cap::kEnacs);
  if (mouse_available_) {
    // XM switches the reports on in the form the description decodes; where
    // it is missing, the xterm button reports that kmous stands for. The
    // motion reports (any-event tracking, 1003) have no capability: moving
    // the pointer is the program's arrow keys.
    out += c.has(Cap::kXm) ? c.Expand(Cap::kXm, 1) : std::string("\033[?1000h");
    out += "\033[?1003h";
  }
  drawing_ = Drawing{};
  shown_valid_ = false;
  return out;
}

std::string TerminalRenderer::LeaveScreen() {
  const TerminfoDescription& c = caps_;
  Drawing& d = drawing_;
  d.out.clear();
  ResetRegion(d);
  d.out += c.str(Cap::kSgr0);
  if (mouse_available_) {
    d.out += "\033[?1003l";
    d.out += c.has(Cap::kXm) ? c.Expand(Cap::kXm, 0) : std::string("\033[?1000l");
  }
  d.out += c.str(Cap::kRmkx);
  // Without an alternate screen the shell carries on below the last line.
  if (!c.has(Cap::kRmcup)) d.out += c.Expand(Cap::kCup, rows_ - 1, 0);
  d.out += c.str(Cap::kCnorm);
  d.out += c.str(Cap::kRmcup);
  shown_valid_ = false;
  return std::exchange(d.out, std::string{});
}

std::string TerminalRenderer::EnlargeRequest() {
  Drawing& d = drawing_;
  d.out.clear();
  Clear(d, d.shown);
  MoveTo(d, 0, 0);
  d.out += "Quentaro needs 80 x 25.";
  d.row = d.col = -1;
  MoveTo(d, 1, 0);
  d.out += "Please enlarge the terminal.";
  d.row = 1;
  d.col = 28;
  if (d.cursor_on && caps_.has(Cap::kCivis)) {
    d.out += caps_.str(Cap::kCivis);
    d.cursor_on = false;
  }
  shown_valid_ = false;
  return std::exchange(d.out, std::string{});
}

std::string TerminalRenderer::Present(Cells cells, int cursor_row, int cursor_col,
                                      bool cursor_visible) {
  drawing_.out.clear();
  const bool was_valid = shown_valid_;
  if (!shown_valid_) Clear(drawing_, cells);
  const TerminfoDescription& c = caps_;
  std::optional<Drawing> best;
  auto weigh = [&](Drawing&& trial) {
    if (!best || trial.out.size() < best->out.size()) best = std::move(trial);
  };
  const int rest_row = std::clamp(cursor_row - 1, 0, platform::kScreenRows - 1);
  const int rest_col = std::clamp(cursor_col - 1, 0, platform::kScreenColumns - 1);
  // The cursor stays where it is shown while the change is drawn elsewhere,
  // as it does while a highlight moves: kept there by sc (with the pen most
  // of the change is drawn in, likely wanted again), it comes back by rc in
  // two bytes, this time and the next.
  const bool keep =
      shown_valid_ && cursor_visible && c.has(Cap::kSc) && c.has(Cap::kRc) &&
      drawing_.row == rest_row && drawing_.col == rest_col &&
      !(drawing_.kept && drawing_.kept->row == rest_row && drawing_.kept->col == rest_col);
  for (const bool kept : {false, true}) {
    if (kept && !keep) continue;
    for (const RowOrder order : {RowOrder::kTopDown, RowOrder::kBottomUp}) {
      // A whole screen drawn again gains nothing from the other order.
      if (order == RowOrder::kBottomUp && !was_valid) continue;
      Drawing trial = drawing_;
      if (kept) {
        SetPen(trial, CommonPen(trial, cells));
        trial.out += c.str(Cap::kSc);
        trial.kept =
            Drawing::Kept{.row = rest_row, .col = rest_col, .pen = *trial.pen, .acs = trial.acs};
      }
      Update(trial, cells, order);
      PlaceCursor(trial, cursor_row, cursor_col, cursor_visible);
      weigh(std::move(trial));
    }
  }
  if (shown_valid_ && c.has(Cap::kCsr)) {
    // A list scrolled by a line: the rows that moved, scrolled in a region
    // instead of written again, where that sends less.
    for (const int lines : {1, -1}) {
      if (!c.has(lines > 0 ? Cap::kInd : Cap::kRi)) continue;
      int row = 0;
      while (row < platform::kScreenRows) {
        auto moved = [&](int r) {
          const int from = r + lines;
          return from >= 0 && from < platform::kScreenRows &&
                 RowSame(cells, r, drawing_.shown, from) && !RowSame(cells, r, drawing_.shown, r);
        };
        if (!moved(row)) {
          ++row;
          continue;
        }
        int last = row;
        while (last + 1 < platform::kScreenRows && moved(last + 1)) ++last;
        if (last - row >= 1) {
          for (const int extra : {1, 2}) {
            const int top = lines > 0 ? row : row - extra;
            const int bottom = lines > 0 ? last + extra : last;
            if (top < 0 || bottom >= platform::kScreenRows) continue;
            Drawing scrolled = drawing_;
            Scroll(scrolled, top, bottom, lines, cells);
            Update(scrolled, cells);
            PlaceCursor(scrolled, cursor_row, cursor_col, cursor_visible);
            weigh(std::move(scrolled));
          }
        }
        row = last + 1;
      }
    }
  }
  drawing_ = std::move(*best);
  shown_valid_ = true;
  return std::exchange(drawing_.out, std::string{});
}

void TerminalRenderer::ResetRegion(Drawing& d) const {
  if (d.region_top == 0 && d.region_bottom == platform::kScreenRows - 1) return;
  d.out += caps_.Expand(Cap::kCsr, 0, rows_ - 1);
  d.region_top = 0;
  d.region_bottom = platform::kScreenRows - 1;
  d.row = d.col = -1;
}

void TerminalRenderer::Clear(Drawing& d, std::span<const std::uint8_t> wanted) const {
  const TerminfoDescription& c = caps_;
  ResetRegion(d);
  d.out += c.str(Cap::kSgr0);
  d.pen = Pen{};
  d.acs.reset();
  d.kept.reset();
  if (!c.has(Cap::kClear)) {
    // Nothing to clear with: every cell is sent.
    MarkDefaultBackground(d, 0, d.shown.size(), wanted);
    return;
  }
  if (colour_ && erase_is_black_) {
    // Cleared with black in effect, the screen is black.
    Pen black;
    black.bg = PenFor(kClearedAttr).bg;
    SetPen(d, black);
  }
  d.out += c.str(Cap::kClear);
  d.row = d.col = 0;
  if (!erase_is_black_) {
    // The default background is no PC colour: every cell is drawn on it.
    MarkDefaultBackground(d, 0, d.shown.size(), wanted);
    return;
  }
  for (std::size_t i = 0; i < d.shown.size(); i += 2) {
    d.shown[i] = ' ';
    d.shown[i + 1] = kClearedAttr;
  }
}

void TerminalRenderer::MarkDefaultBackground(Drawing& d, std::size_t from, std::size_t to,
                                             std::span<const std::uint8_t> wanted) {
  // No character and the attribute with every bit the other way round
  // differ from the wanted cell, however it is compared.
  for (std::size_t i = from; i < to; i += 2) {
    d.shown[i] = 0;
    d.shown[i + 1] = static_cast<std::uint8_t>(~wanted[i + 1]);
  }
}

TerminalRenderer::Pen TerminalRenderer::PenFor(std::uint8_t attr) const {
  Pen pen;
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  pen.blink = (attr & 0x80) != 0;
  if (colour_) {
    pen.fg = kPcToTerminal[static_cast<std::size_t>(fg & 7)];
    if (fg >= 8) {
      if (bright_by_bold_) {
        pen.bold = true;
      } else {
        pen.fg += 8;
      }
    }
    pen.bg = kPcToTerminal[static_cast<std::size_t>(bg)];
  } else {
    // Monochrome: a light background is reverse video, a bright foreground
    // bold.
    pen.reverse = bg != 0;
    pen.bold = fg >= 8;
  }
  return pen;
}

template <typename State>
void TerminalRenderer::SetPen(State& d, const Pen& pen) const {
  if (d.pen == pen) return;
  const TerminfoDescription& c = caps_;
  // Only a reset brings the default colours back.
  auto colours = [&](const Pen& from) {
    std::string s;
    if (pen.fg != from.fg && pen.fg != kDefaultColour) s += c.Expand(Cap::kSetaf, pen.fg);
    if (pen.bg != from.bg && pen.bg != kDefaultColour) s += c.Expand(Cap::kSetab, pen.bg);
    return s;
  };
  const auto keeps_default = [&pen](const Pen& from) {
    return (pen.fg != kDefaultColour || from.fg == kDefaultColour) &&
           (pen.bg != kDefaultColour || from.bg == kDefaultColour);
  };
  // From a reset: sgr sets every attribute at once, else sgr0 and each one.
  const bool acs_on = d.acs.value_or(false);
  std::string reset;
  bool reset_keeps_acs = false;
  if (c.has(Cap::kSgr)) {
    reset = c.Expand(Cap::kSgr, 0, 0, pen.reverse, pen.blink, 0, pen.bold, 0, 0, acs_on);
    reset_keeps_acs = true;
  } else {
    reset = c.str(Cap::kSgr0);
    if (pen.bold) reset += c.str(Cap::kBold);
    if (pen.blink) reset += c.str(Cap::kBlink);
    if (pen.reverse) reset += c.str(Cap::kRev);
  }
  reset = MergeSgr(reset + colours(Pen{}));
  std::string best = reset;
  // Adding to the attributes in effect, where none has to go off.
  if (d.pen && (pen.bold || !d.pen->bold) && (pen.blink || !d.pen->blink) &&
      (pen.reverse || !d.pen->reverse) && keeps_default(*d.pen)) {
    std::string add;
    if (pen.bold && !d.pen->bold) add += c.str(Cap::kBold);
    if (pen.blink && !d.pen->blink) add += c.str(Cap::kBlink);
    if (pen.reverse && !d.pen->reverse) add += c.str(Cap::kRev);
    add = MergeSgr(add + colours(*d.pen));
    if (add.size() <= best.size()) {
      d.out += add;
      d.pen = pen;
      return;
    }
  }
  d.out += best;
  d.pen = pen;
  if (!reset_keeps_acs) d.acs.reset();
}

void TerminalRenderer::MoveTo(Drawing& d, int row, int col) const {
  if (d.row == row && d.col == col) return;
  const TerminfoDescription& c = caps_;
  // Cursor addressing is worked out only where a relative motion may not
  // beat it: a motion shorter than its shortest form always does. A relative
  // way as long as its longest form is never weighed.
  const auto absolute = [&]() -> const std::string& {
    return (row == 0 && col == 0 && c.has(Cap::kHome)) ? c.str(Cap::kHome)
                                                       : c.Expand(Cap::kCup, row, col);
  };
  // The ways without parameters are weighed first: a parameterised one is
  // worked out only where its shortest form could beat the best so far.
  const auto consider_cap = [&](Way& best, Cap cap, int n, int rank) {
    if (!c.has(cap)) return;
    const std::size_t least = least_[static_cast<std::size_t>(cap)];
    if (!best.bytes.empty() &&
        (least > best.bytes.size() || (least == best.bytes.size() && rank > best.rank))) {
      return;
    }
    Consider(best, c.Expand(cap, n), rank);
  };
  std::string relative;
  bool relative_possible = false;
  if (d.row >= 0 && d.col >= 0) {
    // Relative: the row first (the column stays), then the column.
    Way vertical;
    const int dr = row - d.row;
    // Relative moves stop at the margins of a scroll region (and a line
    // feed scrolls it): only inside it, or where there is none.
    const bool full = d.region_top == 0 && d.region_bottom == platform::kScreenRows - 1;
    const bool inside = d.row >= d.region_top && d.row <= d.region_bottom && row >= d.region_top &&
                        row <= d.region_bottom;
    if (dr != 0 && !full && !inside) {
      vertical.bytes = c.Expand(Cap::kVpa, row);
    } else if (dr > 0) {
      if (c.has(Cap::kCud1)) Consider(vertical, Repeat(c.str(Cap::kCud1), dr, longest_address_), 2);
      consider_cap(vertical, Cap::kCud, dr, 1);
      consider_cap(vertical, Cap::kVpa, row, 0);
    } else if (dr < 0) {
      // cuu1 may be a reverse index, which would scroll at the top.
      if (c.has(Cap::kCuu1)) {
        Consider(vertical, Repeat(c.str(Cap::kCuu1), -dr, longest_address_), 2);
      }
      consider_cap(vertical, Cap::kCuu, -dr, 1);
      consider_cap(vertical, Cap::kVpa, row, 0);
    }
    Way horizontal;
    const int dc = col - d.col;
    if (dc > 0) {
      // Writing the cells over again as they are, where the pen they
      // need is the one in effect.
      std::string over;
      bool can = d.pen.has_value();
      for (int k = d.col; can && k < col && over.size() < longest_address_; ++k) {
        const std::size_t i = Index(row, k);
        bool needs_acs = false;
        const std::string glyph = Glyph(d.shown[i], needs_acs);
        const Pen own = PenFor(d.shown[i + 1]);
        const bool blank = d.shown[i] == ' ' || d.shown[i] == 0;
        const bool looks_same =
            own == *d.pen || (blank && !own.reverse && !d.pen->reverse && own.bg == d.pen->bg);
        if (!looks_same || (!utf8_ && (!d.acs.has_value() || needs_acs != *d.acs))) {
          can = false;
        }
        over += glyph;
      }
      if (can && over.size() < longest_address_) Consider(horizontal, over, 5);
      if (c.has(Cap::kCuf1)) {
        Consider(horizontal, Repeat(c.str(Cap::kCuf1), dc, longest_address_), 4);
      }
      consider_cap(horizontal, Cap::kCuf, dc, 3);
    } else if (dc < 0) {
      if (c.has(Cap::kCub1)) {
        Consider(horizontal, Repeat(c.str(Cap::kCub1), -dc, longest_address_), 4);
      }
      consider_cap(horizontal, Cap::kCub, -dc, 3);
    }
    if (dc != 0 && c.has(Cap::kCr)) {
      if (col == 0) {
        Consider(horizontal, c.str(Cap::kCr), 1);
      } else {
        if (c.has(Cap::kCuf1)) {
          const std::string right = Repeat(c.str(Cap::kCuf1), col, longest_address_);
          if (!right.empty()) Consider(horizontal, c.str(Cap::kCr) + right, 2);
        }
        const std::size_t least =
            c.str(Cap::kCr).size() + least_[static_cast<std::size_t>(Cap::kCuf)];
        if (c.has(Cap::kCuf) && (horizontal.bytes.empty() || least < horizontal.bytes.size() ||
                                 (least == horizontal.bytes.size() && 1 < horizontal.rank))) {
          Consider(horizontal, c.str(Cap::kCr) + c.Expand(Cap::kCuf, col), 1);
        }
      }
    }
    if (dc != 0) consider_cap(horizontal, Cap::kHpa, col, 0);
    const bool possible =
        (dr == 0 || !vertical.bytes.empty()) && (dc == 0 || !horizontal.bytes.empty());
    if (possible) {
      relative = vertical.bytes + horizontal.bytes;
      relative_possible = true;
    }
  }
  if (relative_possible && relative.size() < shortest_address_) {
    d.out += relative;
  } else {
    const std::string& address = absolute();
    d.out += relative_possible && relative.size() < address.size() ? relative : address;
  }
  d.row = row;
  d.col = col;
}

std::string TerminalRenderer::Glyph(std::uint8_t ch, bool& needs_acs) const {
  needs_acs = false;
  std::string out;
  if (utf8_) {
    dos::AppendUtf8(out, dos::Cp437ToUnicode(ch));
    return out;
  }
  if (const std::optional<LineDrawing> drawing = LineDrawingFor(ch)) {
    const char mapped = acs_map_[static_cast<unsigned char>(drawing->letter)];
    if (mapped != 0 && caps_.has(Cap::kSmacs)) {
      needs_acs = true;
      return std::string(1, mapped);
    }
    return std::string(1, drawing->plain);
  }
  if (ch >= 32 && ch < 127) return std::string(1, static_cast<char>(ch));
  return ch == 0 || ch == 255 ? " " : "?";
}

bool TerminalRenderer::LeftAlone(int row, int col) const {
  return row == platform::kScreenRows - 1 && col == platform::kScreenColumns - 1 &&
         rows_ == platform::kScreenRows && columns_ == platform::kScreenColumns &&
         caps_.flag(Cap::kAm) && !caps_.flag(Cap::kXenl);
}

void TerminalRenderer::PutCell(Drawing& d, int row, int col, std::uint8_t ch, std::uint8_t attr,
                               std::optional<Pen> pen) const {
  const std::size_t i = Index(row, col);
  d.shown[i] = ch;
  d.shown[i + 1] = attr;
  if (LeftAlone(row, col)) return;
  // The pen first: the move may then write cells over with it.
  SetPen(d, pen.value_or(PenFor(attr)));
  MoveTo(d, row, col);
  bool needs_acs = false;
  const std::string glyph = Glyph(ch, needs_acs);
  if (!utf8_ && d.acs != needs_acs) {
    d.out += needs_acs ? caps_.str(Cap::kSmacs) : caps_.str(Cap::kRmacs);
    d.acs = needs_acs;
  }
  d.out += glyph;
  if (++d.col >= platform::kScreenColumns) d.row = d.col = -1;  // the wrap is pending: not sure
}

const std::string& TerminalRenderer::RepeatTail(int count) const {
  std::string& tail = repeat_tails_[static_cast<std::size_t>(count)];
  if (tail.empty()) tail = caps_.Expand(Cap::kRep, 'x', count).substr(1);
  return tail;
}

int TerminalRenderer::RepeatRun(const Drawing& d, Cells cells, int row, int col,
                                const Pen& pen) const {
  if (!repeat_) return 1;
  const std::size_t i = Index(row, col);
  bool needs_acs = false;
  const std::string glyph = Glyph(cells[i], needs_acs);
  if (glyph.size() > 1 && !repeat_multibyte_) return 1;
  // The cells on that show the same glyph with this pen, up to the last
  // that changed; rep stops at the end of the row, where terminals differ
  // (tmux stops at the margin, xterm wraps).
  int last_changed = col;
  for (int k = col + 1; k < platform::kScreenColumns && !LeftAlone(row, k); ++k) {
    const std::size_t j = Index(row, k);
    const bool as_first = cells[j] == cells[i] && cells[j + 1] == cells[i + 1];
    bool acs = needs_acs;
    if (!as_first && (Glyph(cells[j], acs) != glyph || acs != needs_acs)) break;
    if (!as_first) {
      const Pen own = PenFor(cells[j + 1]);
      const bool blank = cells[j] == ' ' || cells[j] == 0;
      if (!(own == pen || (blank && !own.reverse && !pen.reverse && own.bg == pen.bg))) break;
    }
    if (!Same(d.shown[j], d.shown[j + 1], cells[j], cells[j + 1])) last_changed = k;
  }
  const int count = last_changed - col + 1;
  if (count < 2) return 1;
  const std::size_t written = glyph.size() * static_cast<std::size_t>(count);
  return glyph.size() + RepeatTail(count).size() < written ? count : 1;
}

void TerminalRenderer::PutRun(Drawing& d, Cells cells, int row, int col, int count,
                              const Pen& pen) const {
  for (int k = col; k < col + count; ++k) {
    const std::size_t j = Index(row, k);
    d.shown[j] = cells[j];
    d.shown[j + 1] = cells[j + 1];
  }
  SetPen(d, pen);
  MoveTo(d, row, col);
  bool needs_acs = false;
  const std::string glyph = Glyph(cells[Index(row, col)], needs_acs);
  if (!utf8_ && d.acs != needs_acs) {
    d.out += needs_acs ? caps_.str(Cap::kSmacs) : caps_.str(Cap::kRmacs);
    d.acs = needs_acs;
  }
  // The glyph and its repetition together: rep repeats the character
  // written last, so nothing may come between them.
  d.out += glyph;
  d.out += RepeatTail(count);
  d.col += count;
  if (d.col >= platform::kScreenColumns) d.row = d.col = -1;  // the wrap is pending: not sure
}

bool TerminalRenderer::Same(std::uint8_t ch_a, std::uint8_t attr_a, std::uint8_t ch_b,
                            std::uint8_t attr_b) const {
  if (ch_a == ch_b && attr_a == attr_b) return true;
  const bool blank_a = ch_a == ' ' || ch_a == 0;
  const bool blank_b = ch_b == ' ' || ch_b == 0;
  if (!blank_a || !blank_b) return false;
  // A blank shows only its background: the colour of the character, bold
  // and blink cannot be seen on it (in reverse video they can).
  const Pen a = PenFor(attr_a);
  const Pen b = PenFor(attr_b);
  if (!a.reverse && !b.reverse) return a.bg == b.bg;
  return a == b;
}

bool TerminalRenderer::RowSame(std::span<const std::uint8_t> a, int row_a,
                               std::span<const std::uint8_t> b, int row_b) const {
  for (int col = 0; col < platform::kScreenColumns; ++col) {
    const std::size_t i = Index(row_a, col);
    const std::size_t j = Index(row_b, col);
    if (!Same(a[i], a[i + 1], b[j], b[j + 1])) return false;
  }
  return true;
}

bool TerminalRenderer::Erasable(std::uint8_t ch, std::uint8_t attr) const {
  // Only blanks on black may be erased rather than written, and only where
  // erasing leaves black.
  return erase_is_black_ && (ch == ' ' || ch == 0) && ((attr >> 4) & 0x07) == 0;
}

void TerminalRenderer::Update(Drawing& d,
                              std::span<const std::uint8_t, platform::kDisplayBytes> cells,
                              RowOrder order) const {
  const TerminfoDescription& c = caps_;
  for (int step = 0; step < platform::kScreenRows; ++step) {
    const int row = order == RowOrder::kTopDown ? step : platform::kScreenRows - 1 - step;
    for (int col = 0; col < platform::kScreenColumns; ++col) {
      const std::size_t i = Index(row, col);
      if (Same(d.shown[i], d.shown[i + 1], cells[i], cells[i + 1])) {
        d.shown[i] = cells[i];
        d.shown[i + 1] = cells[i + 1];
        continue;
      }
      if (Erasable(cells[i], cells[i + 1]) && (c.has(Cap::kEl) || c.has(Cap::kEch))) {
        int end = col;  // the run of blanks on black
        int last_changed = col;
        while (end < platform::kScreenColumns &&
               Erasable(cells[Index(row, end)], cells[Index(row, end) + 1])) {
          const std::size_t k = Index(row, end);
          if (!Same(d.shown[k], d.shown[k + 1], cells[k], cells[k + 1])) last_changed = end;
          ++end;
        }
        const int spaces = last_changed - col + 1;
        std::string erase;
        int erased_to = 0;
        if (end == platform::kScreenColumns && c.has(Cap::kEl)) {
          erase = c.str(Cap::kEl);
          erased_to = platform::kScreenColumns;
        }
        if (c.has(Cap::kEch)) {
          std::string ech = c.Expand(Cap::kEch, spaces);
          if (erase.empty() || ech.size() < erase.size()) {
            erase = ech;
            erased_to = last_changed + 1;
          }
        }
        // Erasing leaves the cursor where it was: worth it for a longer run.
        if (!erase.empty() && static_cast<int>(erase.size()) + 3 < spaces) {
          MoveTo(d, row, col);
          const int black_bg = PenFor(cells[i + 1]).bg;
          if (!d.pen || d.pen->bg != black_bg || d.pen->reverse) {
            Pen black = d.pen && !d.pen->reverse ? *d.pen : PenFor(cells[i + 1]);
            black.bg = black_bg;
            SetPen(d, black);
          }
          d.out += erase;
          for (int k = col; k < erased_to; ++k) {
            const std::size_t j = Index(row, k);
            d.shown[j] = cells[j];
            d.shown[j + 1] = cells[j + 1];
          }
          col = erased_to - 1;
          continue;
        }
      }
      const std::optional<Pen> pen = BlankPen(d, cells, row, col);
      const int run = RepeatRun(d, cells, row, col, pen.value_or(PenFor(cells[i + 1])));
      if (run > 1) {
        PutRun(d, cells, row, col, run, pen.value_or(PenFor(cells[i + 1])));
        col += run - 1;
        continue;
      }
      PutCell(d, row, col, cells[i], cells[i + 1], pen);
    }
  }
}

TerminalRenderer::Pen TerminalRenderer::CommonPen(const Drawing& d, Cells cells) const {
  // Blanks count for none: the pen they are drawn with is chosen later.
  std::vector<std::pair<Pen, int>> counts;
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    if (cells[i] == ' ' || cells[i] == 0 ||
        Same(d.shown[i], d.shown[i + 1], cells[i], cells[i + 1]))
      continue;
    const Pen pen = PenFor(cells[i + 1]);
    const auto it = std::find_if(counts.begin(), counts.end(),
                                 [&pen](const auto& count) { return count.first == pen; });
    if (it == counts.end()) {
      counts.emplace_back(pen, 1);
    } else {
      ++it->second;
    }
  }
  if (counts.empty()) return d.pen.value_or(PenFor(kClearedAttr));
  return std::max_element(counts.begin(), counts.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; })
      ->first;
}

std::optional<TerminalRenderer::Pen> TerminalRenderer::BlankPen(
    const Drawing& d, std::span<const std::uint8_t, platform::kDisplayBytes> cells, int row,
    int col) const {
  const std::size_t i = Index(row, col);
  if (cells[i] != ' ' && cells[i] != 0) return std::nullopt;
  const Pen own = PenFor(cells[i + 1]);
  if (own.reverse) return std::nullopt;
  // A blank is drawn with the pen in effect where its background is right;
  // else with the cheapest of its own pen, the one in effect with that
  // background, and the pen the next character of the row will want,
  // counting the change to that next pen.
  if (d.pen && !d.pen->reverse && d.pen->bg == own.bg) return d.pen;
  std::optional<Pen> next;
  for (int k = col + 1; k < platform::kScreenColumns; ++k) {
    const std::size_t j = Index(row, k);
    if (Same(d.shown[j], d.shown[j + 1], cells[j], cells[j + 1])) break;
    if (cells[j] == ' ' || cells[j] == 0) continue;
    next = PenFor(cells[j + 1]);
    break;
  }
  std::vector<Pen> choices = {own};
  if (d.pen && !d.pen->reverse) {
    Pen kept = *d.pen;
    kept.bg = own.bg;
    choices.push_back(kept);
  }
  if (next && !next->reverse && next->bg == own.bg) choices.push_back(*next);
  std::optional<Pen> best;
  std::size_t best_cost = 0;
  for (const Pen& choice : choices) {
    PenTrial trial;
    trial.pen = d.pen;
    trial.acs = d.acs;
    SetPen(trial, choice);
    if (next) SetPen(trial, *next);
    if (!best || trial.out.size() < best_cost) {
      best = choice;
      best_cost = trial.out.size();
    }
  }
  return best;
}

void TerminalRenderer::Scroll(Drawing& d, int top, int bottom, int lines,
                              std::span<const std::uint8_t> wanted) const {
  const TerminfoDescription& c = caps_;
  if (d.region_top != top || d.region_bottom != bottom) {
    d.out += c.Expand(Cap::kCsr, top, bottom);
    d.region_top = top;
    d.region_bottom = bottom;
    d.row = d.col = -1;  // csr homes the cursor on some terminals
  }
  // The line scrolled in takes the background in effect (black) where
  // erasing does; else the default one, and it is drawn again.
  const int black_bg = PenFor(kClearedAttr).bg;
  if (erase_is_black_ && (!d.pen || d.pen->bg != black_bg || d.pen->reverse)) {
    Pen black = d.pen && !d.pen->reverse ? *d.pen : PenFor(kClearedAttr);
    black.bg = black_bg;
    SetPen(d, black);
  }
  const int keep_col = d.col >= 0 ? d.col : 0;
  if (lines > 0) {
    MoveTo(d, bottom, keep_col);
    d.out += c.str(Cap::kInd);
    std::memmove(d.shown.data() + Index(top, 0), d.shown.data() + Index(top + 1, 0),
                 Index(bottom - top, 0));
  } else {
    MoveTo(d, top, keep_col);
    d.out += c.str(Cap::kRi);
    std::memmove(d.shown.data() + Index(top + 1, 0), d.shown.data() + Index(top, 0),
                 Index(bottom - top, 0));
  }
  const int fresh = lines > 0 ? bottom : top;
  if (!erase_is_black_) {
    MarkDefaultBackground(d, Index(fresh, 0), Index(fresh + 1, 0), wanted);
    return;
  }
  for (int col = 0; col < platform::kScreenColumns; ++col) {
    d.shown[Index(fresh, col)] = ' ';
    d.shown[Index(fresh, col) + 1] = kClearedAttr;
  }
}

void TerminalRenderer::PlaceCursor(Drawing& d, int row, int col, bool visible) const {
  const TerminfoDescription& c = caps_;
  const int r = std::clamp(row - 1, 0, platform::kScreenRows - 1);
  const int k = std::clamp(col - 1, 0, platform::kScreenColumns - 1);
  if (visible) {
    const std::size_t before = d.out.size();
    MoveTo(d, r, k);
    // rc brings the pen and the set kept with the cursor back too.
    const std::string& rc = c.str(Cap::kRc);
    if (d.kept && d.kept->row == r && d.kept->col == k && d.out.size() - before > rc.size()) {
      d.out.resize(before);
      d.out += rc;
      d.pen = d.kept->pen;
      d.acs = d.kept->acs;
    }
    if (!d.cursor_on) {
      d.out += c.str(Cap::kCnorm);
      d.cursor_on = true;
    }
  } else if (c.has(Cap::kCivis)) {
    // A hidden cursor stays wherever the drawing left it.
    if (d.cursor_on) {
      d.out += c.str(Cap::kCivis);
      d.cursor_on = false;
    }
  } else {
    MoveTo(d, r, k);  // it cannot hide: it stands where the program put it
  }
}

}  // namespace quentaro::host
