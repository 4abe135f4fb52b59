#include "input/option_list.h"

#include <optional>

#include "input/upper_case.h"

namespace quentaro::input {

namespace {

std::uint8_t Byte(int attr) { return static_cast<std::uint8_t>(attr); }

class Options {
 public:
  Options(screen::WindowStack& windows, const OptionListOptions& list)
      : screen_(windows.screen()),
        top_(windows.Top()),
        items_(list.items),
        flagged_(list.flagged),
        highlight_attr_(list.highlight_attr),
        letter_attr_(list.letter_attr),
        mark_letters_(list.mark_letters),
        gap_(list.gap),
        row_(top_.row + list.row) {}

  int Length(int i) const { return static_cast<int>(items_[i].size()); }

  // Each option starts gap columns after the end of the one before it.
  int Col(int i) const {
    int col = top_.col + gap_;
    for (int k = 1; k < i; ++k) col += Length(k) + gap_;
    return col;
  }

  bool Flagged(int i) const {
    const auto at = static_cast<std::size_t>(i - 1);
    return at < flagged_.size() && flagged_[at];
  }

  void Write(int i) {
    screen_.PutText(row_, Col(i), items_[i], Byte(top_.interior_attr));
    MarkLetter(i);
  }

  void Highlight(int i) { screen_.PaintAttr(row_, Col(i), 1, Length(i), Byte(highlight_attr_)); }

  // Two cells more than the text are repainted: the gap after it (or, after
  // the last option, the cells up to the frame) is interior as well.
  void Unhighlight(int i) {
    screen_.PaintAttr(row_, Col(i), 1, Length(i) + 2, Byte(top_.interior_attr));
    MarkLetter(i);
  }

  // The upper-cased first character, or none for an empty option.
  std::optional<char> FirstLetter(int i) const {
    if (items_[i].empty()) return std::nullopt;
    return UpperCase(items_[i][0]);
  }

 private:
  void MarkLetter(int i) {
    if (!mark_letters_ || items_[i].empty()) return;
    screen_.PutText(row_, Col(i), items_[i].substr(0, 1), Byte(letter_attr_));
  }

  screen::TextScreen& screen_;
  const screen::WindowRecord& top_;
  const dos::StringTable& items_;
  const std::vector<bool>& flagged_;
  int highlight_attr_;
  int letter_attr_;
  bool mark_letters_;
  int gap_;
  int row_;
};

std::int16_t Wrap(int choice, int count) {
  if (choice > count) return 1;
  if (choice < 1) return static_cast<std::int16_t>(count);
  return static_cast<std::int16_t>(choice);
}

}  // namespace

void OptionList(screen::WindowStack& windows, KeyReader& keys, MenuLink& link,
                const OptionListOptions& list, std::int16_t& choice) {
  Options options(windows, list);
  const int count = list.count;
  const int default_item = list.default_item;
  link.MenuBarActive = -1;
  for (int i = 1; i <= count; ++i) options.Write(i);
  if (choice == 0) choice = static_cast<std::int16_t>(default_item != 0 ? default_item : 1);
  // A bar menu shown after the last list was left with Left or Right: start
  // on the neighbouring option in that direction.
  if (link.MenuNotCancelled != 0) choice = Wrap(choice + link.MenuStep, count);
  link.MenuStep = 0;

  for (bool finished = false; !finished;) {
    options.Highlight(choice);
    if (link.MenuNotCancelled != 0 && options.Flagged(choice)) return;
    const KeyPress k = keys.ReadKey();
    if (k.scan == key::kLeft || k.scan == key::kRight || k.scan == key::kHome ||
        k.scan == key::kEnd) {
      options.Unhighlight(choice);
      switch (k.scan) {
        case key::kLeft:
          choice = Wrap(choice - 1, count);
          break;
        case key::kRight:
          choice = Wrap(choice + 1, count);
          break;
        case key::kHome:
          choice = 1;
          break;
        default:
          choice = static_cast<std::int16_t>(count);
          break;
      }
    }
    if (list.mark_letters && k.ascii != 0) {
      // Unlike the bar menu, the first option with the letter wins.
      const char letter = UpperCase(static_cast<char>(k.ascii));
      for (int i = 1; i <= count; ++i) {
        if (options.FirstLetter(i) != letter) continue;
        options.Unhighlight(choice);
        choice = static_cast<std::int16_t>(i);
        options.Highlight(i);
        finished = true;
        break;
      }
    }
    if (k.ascii == key::kEnter) finished = true;
    if (k.ascii == key::kEsc) {
      choice = 0;
      link.MenuBarActive = 0;
      return;
    }
    if (k.scan == key::kDown && options.Flagged(choice)) finished = true;
  }
}

}  // namespace quentaro::input
