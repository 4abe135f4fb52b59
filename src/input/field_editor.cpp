#include "input/field_editor.h"

#include <algorithm>

#include "input/timing.h"

namespace quentaro::input {

namespace {

bool IsSmall(char c) { return c >= 'a' && c <= 'z'; }
bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsPrintable(std::uint8_t c) { return c >= ' ' && c <= '~'; }

// Leading blanks go, then blanks pad (or the end is cut) to width characters.
std::string LeftAligned(std::string_view text, int width) {
  const std::size_t first = text.find_first_not_of(' ');
  std::string aligned(first == std::string_view::npos ? std::string_view{} : text.substr(first));
  aligned.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  return aligned;
}

// The value without its trailing blanks.
std::string_view Trimmed(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// A blank field, or an optional minus, digits and at most one point, with at
// least one digit (so a lone point or minus, or "-.", is no number), and with
// at most max_decimals digits after the point when that is not negative.
bool IsDecimalNumber(std::string_view text, int max_decimals) {
  std::string_view v = Trimmed(text);
  if (v.empty()) return true;
  if (v.front() == '-') v.remove_prefix(1);
  const std::size_t point = v.find('.');
  if (point != std::string_view::npos) {
    if (v.find('.', point + 1) != std::string_view::npos) return false;
    if (max_decimals >= 0 && v.size() - point - 1 > static_cast<std::size_t>(max_decimals)) {
      return false;
    }
  }
  bool digit = false;
  for (char c : v) {
    if (IsDigit(c)) {
      digit = true;
    } else if (c != '.') {
      return false;  // a blank inside the value, or a stray character
    }
  }
  return digit;
}

// A checked value as an amount: a floating dollar sign, thousands separators
// and two decimals ("-$1,234.50").
std::string Amount(std::string_view text) {
  std::string_view v = Trimmed(text);
  const bool negative = !v.empty() && v.front() == '-';
  if (negative) v.remove_prefix(1);
  const std::size_t point = v.find('.');
  std::string_view whole = v.substr(0, point);
  std::string decimals(point == std::string_view::npos ? std::string_view{} : v.substr(point + 1));
  decimals.resize(2, '0');
  // Leading zeros go, but one digit stays before the point.
  const std::size_t first = whole.find_first_not_of('0');
  whole = first == std::string_view::npos ? std::string_view("0") : whole.substr(first);
  std::string amount = negative ? "-$" : "$";
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) amount.push_back(',');
    amount.push_back(whole[i]);
  }
  amount.push_back('.');
  amount.append(decimals);
  return amount;
}

class Editor {
 public:
  Editor(screen::Console& console, KeyReader& keys, const FieldOptions& field)
      : console_(console),
        keys_(keys),
        row_(field.row),
        col_(field.col),
        length_(field.length),
        mode_(field.mode),
        allow_minus_(field.allow_minus),
        fore_(field.fore),
        back_(field.back % 8),
        trail_back_(field.trail_back % 8),
        exit_keys_(field.exit_keys),
        width_(field.length) {}

  // Draws the field and the starting value; result is aligned first when it
  // is (or may be) the initial value itself.
  void Start(const std::string& initial, std::string& result) {
    console_.SetColour(fore_, back_);
    console_.Locate(row_, col_);
    console_.Print(std::string(static_cast<std::size_t>(std::max(length_, 0)), ' '));
    if (!initial.empty()) {
      if (static_cast<int>(initial.size()) <= length_) result = LeftAligned(result, width_);
      std::string start = initial;
      if (Kind() == FieldKind::kAmount) {
        // An amount with one decimal gets its second one.
        if (start.size() >= 2 && start[start.size() - 2] == '.') start.push_back('0');
        if (start.find('.') != std::string::npos) width_ = static_cast<int>(start.size());
      }
      if (static_cast<int>(start.size()) > width_) start.resize(static_cast<std::size_t>(width_));
      if (Kind() == FieldKind::kAny) {
        for (char& c : start) c = Converted(c);
      }
      text_ = std::move(start);
    }
    console_.Locate(row_, col_);
    console_.Print(text_);
    KeepAmountRoom();
  }

  // Runs the edit to Enter on an accepted value or an enabled exit key.
  std::int16_t Run() {
    for (;;) {
      console_.Locate(row_, col_ + pos_ - 1);
      console_.ShowCursor(true);
      const std::string k = keys_.WaitKey();
      const bool extended = k.size() == 2;
      auto code = static_cast<std::uint8_t>(extended ? k[1] : k[0]);
      if (extended) {
        for (int i = 1; i <= kExitKeyCount; ++i) {
          if (exit_keys_.Has(static_cast<ExitKey>(i)) && code == kExitKeyScans[i - 1]) {
            console_.ShowCursor(false);
            if (static_cast<int>(text_.size()) < width_) {
              text_.resize(static_cast<std::size_t>(width_), ' ');
            }
            return static_cast<std::int16_t>(i);
          }
        }
      } else if (code == key::kEnter) {
        if (Enter()) return 0;
        KeepAmountRoom();
        continue;
      }
      if (!IsEditingKey(extended, code)) {
        if (!extended) code = static_cast<std::uint8_t>(Converted(static_cast<char>(code)));
        switch (Filter(extended, code)) {
          case Filtered::kRefused:
            Beep(keys_.platform());
            continue;
          case Filtered::kDone:
            KeepAmountRoom();
            continue;
          case Filtered::kEdit:
            break;
        }
      }
      Edit(extended, code);
      KeepAmountRoom();
    }
  }

  std::string& text() { return text_; }

 private:
  enum class Filtered { kRefused, kDone, kEdit };

  FieldKind Kind() const { return mode_.kind; }
  bool Numeric() const { return Kind() != FieldKind::kAny && Kind() != FieldKind::kYesNo; }

  char Converted(char c) const {
    if (mode_.letters == LetterCase::kUpper &&
        (Kind() == FieldKind::kAny || Kind() == FieldKind::kYesNo) && IsSmall(c)) {
      return static_cast<char>(c - 'a' + 'A');
    }
    if (mode_.letters == LetterCase::kLower && Kind() == FieldKind::kAny && IsCapital(c)) {
      return static_cast<char>(c - 'A' + 'a');
    }
    return c;
  }

  static bool IsEditingKey(bool extended, std::uint8_t code) {
    if (!extended) return code == key::kBackspace || code == key::kEsc;
    switch (code) {
      case key::kDel:
      case key::kIns:
      case key::kHome:
      case key::kEnd:
      case key::kLeft:
      case key::kRight:
      case key::kCtrlEnd:
        return true;
      default:
        return false;
    }
  }

  Filtered Filter(bool extended, std::uint8_t code) {
    const char c = extended ? '\0' : static_cast<char>(code);
    if (Kind() == FieldKind::kAny) return Filtered::kEdit;
    if (Kind() == FieldKind::kYesNo) {
      return c == 'Y' || c == 'y' || c == 'N' || c == 'n' ? Filtered::kEdit : Filtered::kRefused;
    }
    if (c == '-' && allow_minus_ && pos_ == 1) {
      // One minus sign, in front of the value; it widens the field by a cell.
      if (!text_.empty() && text_.front() == '-') return Filtered::kRefused;
      text_.insert(text_.begin(), '-');
      ++width_;
      Redraw();
      ++pos_;
      return Filtered::kDone;
    }
    if (IsDigit(c)) return Filtered::kEdit;
    if (c == '.' && Kind() != FieldKind::kInteger) return Filtered::kEdit;
    return Filtered::kRefused;
  }

  void Edit(bool extended, std::uint8_t code) {
    const auto len = static_cast<int>(text_.size());
    const auto at = static_cast<std::size_t>(pos_ - 1);
    if (extended) {
      switch (code) {
        case key::kDel:
          if (pos_ <= len) RemoveAt(at);
          Redraw();
          return;
        case key::kIns:
          insert_ = !insert_;
          return;
        case key::kHome:
          pos_ = 1;
          return;
        case key::kEnd:
          pos_ = len + 1;
          return;
        case key::kLeft:
          if (pos_ > 1) {
            --pos_;
          } else {
            Beep(keys_.platform());
          }
          return;
        case key::kRight:
          if (pos_ < width_) {
            if (pos_ > len) text_.push_back(' ');
            ++pos_;
          } else {
            Beep(keys_.platform());
          }
          return;
        case key::kCtrlEnd:
          Clear();
          return;
        default:
          Beep(keys_.platform());
          return;
      }
    }
    if (code == key::kEsc) {
      Clear();  // empties the field; Esc does not end the edit
      return;
    }
    if (code == key::kBackspace) {
      if (pos_ > 1) {
        --pos_;
        RemoveAt(at - 1);
        Redraw();
      } else {
        Beep(keys_.platform());
      }
      return;
    }
    if (!IsPrintable(code)) {
      Beep(keys_.platform());
      return;
    }
    const char c = static_cast<char>(code);
    if (insert_) {
      if (len < width_) {
        text_.insert(std::min(at, text_.size()), 1, c);
        ++pos_;
        Redraw();
      } else {
        Beep(keys_.platform());
      }
      return;
    }
    if (pos_ <= width_) {
      if (at < text_.size()) {
        text_[at] = c;
      } else {
        text_.resize(at, ' ');
        text_.push_back(c);
      }
      console_.Print(std::string(1, c));
      ++pos_;
    } else {
      Beep(keys_.platform());
    }
  }

  // A removed leading minus gives back the cell it took; the vacated cell is
  // drawn blank first.
  void RemoveAt(std::size_t at) {
    const bool minus = at == 0 && Numeric() && !text_.empty() && text_.front() == '-';
    text_.erase(at, 1);
    if (minus && width_ > length_) {
      Redraw();
      --width_;
    }
  }

  void Clear() {
    text_.clear();
    Redraw();
    pos_ = 1;
    width_ = length_;
  }

  // The first width_ characters of the text, then blanks: width_ cells.
  void Redraw() {
    console_.Locate(row_, col_);
    console_.Print(LeftPart(text_));
  }

  std::string LeftPart(std::string_view text) const {
    std::string shown(text.substr(0, static_cast<std::size_t>(width_)));
    shown.resize(static_cast<std::size_t>(width_), ' ');
    return shown;
  }

  // An amount: a point always has two cells after it for the decimals, and
  // three blanks in the trail colour stand right of the field.
  void KeepAmountRoom() {
    if (Kind() != FieldKind::kAmount) return;
    const std::size_t point = text_.find('.');
    if (point != std::string::npos && width_ < static_cast<int>(point) + 3) {
      width_ = static_cast<int>(point) + 3;
      Redraw();
    }
    console_.SetColour(7, trail_back_);
    console_.Locate(row_, col_ + width_);
    console_.Print("   ");
    console_.SetColour(fore_, back_);
  }

  // True when the value is accepted; a refused value beeps and the edit goes
  // on with the aligned text and the cursor where it was.
  bool Enter() {
    text_ = LeftAligned(text_, width_);
    console_.Locate(row_, col_);
    console_.Print(text_);
    const bool numeric_check = Kind() == FieldKind::kDecimal || Kind() == FieldKind::kAmount;
    if (numeric_check && !IsDecimalNumber(text_, Kind() == FieldKind::kAmount ? 2 : -1)) {
      Beep(keys_.platform());
      return false;
    }
    if (mode_.refuse_empty && (text_.empty() || text_.front() == ' ')) {
      Beep(keys_.platform());
      return false;
    }
    // An amount field with a letter conversion has never shown the amount;
    // that stays so.
    if (Kind() == FieldKind::kAmount && mode_.letters == LetterCase::kAsTyped) {
      // The amount covers the whole field; a longer one runs on to the right.
      std::string amount = Amount(text_);
      if (static_cast<int>(amount.size()) < width_) {
        amount.resize(static_cast<std::size_t>(width_), ' ');
      }
      console_.Locate(row_, col_);
      console_.Print(amount);
    }
    console_.ShowCursor(false);
    return true;
  }

  screen::Console& console_;
  KeyReader& keys_;
  int row_;
  int col_;
  int length_;
  FieldMode mode_;
  bool allow_minus_;
  int fore_;
  int back_;
  int trail_back_;
  ExitKeySet exit_keys_;
  std::string text_;
  int pos_ = 1;
  int width_;
  bool insert_ = false;
};

}  // namespace

void FieldEditor(screen::Console& console, KeyReader& keys, const FieldOptions& field,
                 const std::string& initial, std::string& result, std::int16_t& exit_code) {
  exit_code = 0;
  Editor editor(console, keys, field);
  editor.Start(initial, result);
  exit_code = editor.Run();
  result = std::move(editor.text());
}

}  // namespace quentaro::input
