#include "input/field_editor.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "input/timing.h"

namespace quentaro::input {

namespace {

// The scan codes of the fourteen exit keys, in the order of their flags.
// clang-format off
constexpr std::array<std::uint8_t, 14> kExitScans = {
    59, 60, 61, 62, 63, 64, 65, 66, 67, 68,  // F1-F10
    72,                                      // Up
    73,                                      // PgUp
    80,                                      // Down
    81,                                      // PgDn
};
// clang-format on

std::string Padded(std::string_view text, std::size_t width) {
  std::string s(text.substr(0, std::min(text.size(), width)));
  s.resize(width, ' ');
  return s;
}

std::string LeftAligned(std::string_view text, std::size_t width) {
  const std::size_t first = text.find_first_not_of(' ');
  return Padded(first == std::string_view::npos ? "" : text.substr(first), width);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Editor {
 public:
  Editor(screen::Console& console, KeyReader& keys, int row, int col, int length,
         std::string_view mode, int allow_minus, int fore, int back, int trail_back)
      : console_(console), keys_(keys), row_(row), col_(col), length_(length),
        allow_minus_(allow_minus == 1), fore_(fore), back_(back), trail_back_(trail_back),
        w_(length) {
    std::string m(mode.substr(0, std::min<std::size_t>(mode.size(), 3)));
    m.resize(3, ' ');
    for (char& c : m) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    mode_ = m;
    upper_ = mode_[1] == 'U' || mode_[2] == 'U';
    lower_ = mode_[1] == 'L' || mode_[2] == 'L';
  }

  std::int16_t Run(std::string_view initial, std::string& result, std::string_view exit_keys) {
    std::string flags(exit_keys.substr(0, std::min<std::size_t>(exit_keys.size(), 14)));
    flags.resize(14, ' ');
    console_.SetColour(fore_, back_ % 8);
    console_.Locate(row_, col_);
    console_.Print(std::string(static_cast<std::size_t>(length_), ' '));
    StartValue(initial, result);
    console_.Locate(row_, col_);
    console_.Print(t_);
    p_ = 1;
    for (;;) {
      console_.Locate(row_, col_ + p_ - 1);
      console_.ShowCursor(true);
      const std::string k = keys_.WaitKey();
      const bool extended = k.size() == 2 && k[0] == '\0';
      const auto scan = extended ? static_cast<std::uint8_t>(k[1]) : std::uint8_t{0};
      if (extended) {
        for (std::size_t i = 0; i < kExitScans.size(); ++i) {
          if (flags[i] == '1' && scan == kExitScans[i]) {
            console_.ShowCursor(false);
            t_ = Padded(t_, std::max<std::size_t>(t_.size(), Width()));
            result = t_;
            return static_cast<std::int16_t>(i + 1);
          }
        }
      }
      if (!extended && k[0] == key::kEnter) {
        if (Enter()) {
          result = t_;
          return 0;
        }
        continue;
      }
      const bool editing_key =
          extended ? (scan == key::kDel || scan == key::kIns || scan == key::kHome ||
                      scan == key::kEnd || scan == key::kLeft || scan == key::kRight ||
                      scan == key::kCtrlEnd)
                   : (k[0] == key::kBackspace || k[0] == key::kEsc);
      char ch = extended ? '\0' : k[0];
      if (!editing_key) {
        ch = Convert(ch);
        if (!Filter(ch, extended)) continue;
      }
      Edit(extended, scan, ch);
      AfterKey();
    }
  }

 private:
  std::size_t Width() const { return static_cast<std::size_t>(w_); }

  void Beep() { input::Beep(keys_.platform()); }

  char Convert(char c) const {
    const bool letters_mode = mode_[0] == 'A' || mode_[0] == 'Q';
    if (upper_ && letters_mode && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (lower_ && mode_[0] == 'A' && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
  }

  void StartValue(std::string_view initial, std::string& result) {
    if (initial.empty()) {
      t_.clear();
      return;
    }
    std::string value(initial);
    const bool same_variable = initial.data() == result.data();
    if (value.size() <= Width()) {
      // The result is left-aligned first; when it is the initial value too,
      // the field starts with the aligned, padded value.
      result = LeftAligned(result, Width());
      if (same_variable) value = result;
    }
    if (mode_[0] == 'M') {
      if (value.size() >= 2 && value[value.size() - 2] == '.') value.push_back('0');
      if (value.find('.') != std::string::npos) w_ = static_cast<int>(value.size());
    }
    value = value.substr(0, Width());
    if (mode_[0] == 'A') {
      for (char& c : value) c = Convert(c);
    }
    t_ = value;
  }

  // The mode's filter for a key that is not an editing key; false when the
  // key was refused or has been dealt with (the leading minus).
  bool Filter(char ch, bool extended) {
    const char kind = mode_[0];
    if (kind == 'A') return true;
    if (kind == 'Q') {
      if (!extended && (ch == 'Y' || ch == 'y' || ch == 'N' || ch == 'n')) return true;
      Beep();
      return false;
    }
    if (!extended && ch == '-' && allow_minus_ && p_ == 1) {
      t_.insert(t_.begin(), '-');
      ++w_;
      Redraw();
      ++p_;
      return false;
    }
    const bool digit = !extended && IsDigit(ch);
    if (kind == 'I' ? digit : (digit || (!extended && ch == '.'))) return true;
    Beep();
    return false;
  }

  void Redraw() {
    console_.Locate(row_, col_);
    console_.Print(Padded(t_, Width()));
  }

  void Edit(bool extended, std::uint8_t scan, char ch) {
    const std::size_t at = static_cast<std::size_t>(p_ - 1);
    if (extended) {
      switch (scan) {
        case key::kDel:
          if (at < t_.size()) t_.erase(at, 1);
          Redraw();
          return;
        case key::kIns:
          insert_ = !insert_;
          return;
        case key::kHome:
          p_ = 1;
          return;
        case key::kEnd:
          p_ = static_cast<int>(t_.size()) + 1;
          return;
        case key::kLeft:
          if (p_ > 1) {
            --p_;
          } else {
            Beep();
          }
          return;
        case key::kRight:
          if (p_ < w_) {
            if (at >= t_.size()) t_.push_back(' ');
            ++p_;
          } else {
            Beep();
          }
          return;
        case key::kCtrlEnd:
          Empty();
          return;
        default:
          Beep();
          return;
      }
    }
    if (ch == key::kEsc) return Empty();
    if (ch == key::kBackspace) {
      if (p_ > 1) {
        if (at - 1 < t_.size()) t_.erase(at - 1, 1);
        --p_;
        Redraw();
      } else {
        Beep();
      }
      return;
    }
    const auto code = static_cast<unsigned char>(ch);
    if (code < 32 || code > 126) return Beep();
    if (insert_) {
      if (t_.size() < Width()) {
        t_.insert(std::min(at, t_.size()), 1, ch);
        ++p_;
        Redraw();
      } else {
        Beep();
      }
      return;
    }
    if (p_ <= w_) {
      if (at < t_.size()) {
        t_[at] = ch;
      } else {
        t_.resize(at, ' ');
        t_.push_back(ch);
      }
      console_.Print(std::string(1, ch));
      ++p_;
    } else {
      Beep();
    }
  }

  void Empty() {
    t_.clear();
    w_ = length_;
    Redraw();
    p_ = 1;
  }

  // Mode "M" keeps three blanks right of the field in its trailing colour.
  void AfterKey() {
    if (mode_[0] != 'M') return;
    console_.SetColour(7, trail_back_ % 8);
    console_.Locate(row_, col_ + w_);
    console_.Print("   ");
    console_.SetColour(fore_, back_ % 8);
  }

  // True when the value is accepted.
  bool Enter() {
    t_ = LeftAligned(t_, Width());
    console_.Locate(row_, col_);
    console_.Print(t_);
    bool refused = false;
    if (mode_[0] == 'R' || mode_[0] == 'M') {
      const std::size_t last = t_.find_last_not_of(' ');
      const std::string value = last == std::string::npos ? "" : t_.substr(0, last + 1);
      const std::size_t point = value.find('.');
      refused = t_.rfind(". ", 0) == 0 || value.find(' ') != std::string::npos ||
                std::count(value.begin(), value.end(), '.') > 1 || t_.rfind("- ", 0) == 0;
      if (mode_[0] == 'M' && point != std::string::npos && value.size() - point - 1 > 2) {
        refused = true;
      }
    }
    if ((mode_[1] == '2' || mode_[1] == '4') && !t_.empty() && t_[0] == ' ') refused = true;
    if (refused) {
      Beep();
      return false;
    }
    if (mode_ == "M  " || mode_ == "M2 ") {
      console_.Locate(row_, col_);
      console_.Print(FormatAmount(t_));
    }
    console_.ShowCursor(false);
    return true;
  }

  screen::Console& console_;
  KeyReader& keys_;
  int row_;
  int col_;
  int length_;
  std::string mode_;
  bool upper_ = false;
  bool lower_ = false;
  bool allow_minus_;
  int fore_;
  int back_;
  int trail_back_;
  int w_;
  int p_ = 1;
  bool insert_ = false;
  std::string t_;
};

}  // namespace

std::string FormatAmount(std::string_view value) {
  const std::size_t first = value.find_first_not_of(' ');
  const std::size_t last = value.find_last_not_of(' ');
  if (first == std::string_view::npos) return "$0.00";
  std::string_view v = value.substr(first, last - first + 1);
  const bool negative = !v.empty() && v[0] == '-';
  if (negative) v.remove_prefix(1);
  const std::size_t point = v.find('.');
  std::string whole(v.substr(0, point));
  std::string cents = point == std::string_view::npos ? "" : std::string(v.substr(point + 1));
  if (!std::all_of(whole.begin(), whole.end(), IsDigit) ||
      !std::all_of(cents.begin(), cents.end(), IsDigit)) {
    return "";
  }
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  if (whole.empty()) whole = "0";
  cents.resize(2, '0');
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(whole[i]);
  }
  return std::string(negative ? "-$" : "$") + grouped + "." + cents.substr(0, 2);
}

void FieldEditor(screen::Console& console, KeyReader& keys, int row, int col, int length,
                 std::string_view mode, int allow_minus, std::string_view initial, int fore,
                 int back, int trail_back, std::string& result, std::string_view exit_keys,
                 std::int16_t& exit_code) {
  Editor editor(console, keys, row, col, length, mode, allow_minus, fore, back, trail_back);
  exit_code = 0;
  // The initial value may be the result itself: keep a copy before it changes.
  const bool same_variable = initial.data() == result.data();
  const std::string initial_copy(initial);
  exit_code = editor.Run(same_variable ? std::string_view(result) : std::string_view(initial_copy),
                         result, exit_keys);
}

}  // namespace quentaro::input
