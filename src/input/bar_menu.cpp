#include "input/bar_menu.h"

#include "input/upper_case.h"

namespace quentaro::input {

namespace {

class Menu {
 public:
  Menu(screen::WindowStack& windows, const BarMenuOptions& options)
      : screen_(windows.screen()),
        top_(windows.Top()),
        items_(options.items),
        selectable_(options.selectable),
        count_(options.count),
        highlight_attr_(options.highlight_attr),
        letter_attr_(options.letter_attr),
        style_(options.highlight_style),
        mark_letters_(options.mark_letters) {}

  // An item past the end of selectable is neither selectable nor disabled:
  // the start skips it, the arrows do not.
  bool Selectable(int i) const {
    const auto at = static_cast<std::size_t>(i - 1);
    return at < selectable_.size() && selectable_[at];
  }
  bool Disabled(int i) const {
    const auto at = static_cast<std::size_t>(i - 1);
    return at < selectable_.size() && !selectable_[at];
  }
  int Row(int i) const { return top_.row + i; }
  int Length(int i) const { return static_cast<int>(items_[i].size()); }
  int Col(int i) const { return top_.col + top_.width / 2 - Length(i) / 2; }

  void WriteItems(int disabled_attr) {
    for (int i = 1; i <= count_; ++i) {
      const std::string& text = items_[i];
      if (text.empty()) continue;
      if (Disabled(i)) {
        screen_.PutText(Row(i), Col(i), text, Byte(disabled_attr));
      } else {
        screen_.PutText(Row(i), Col(i), text, Byte(top_.interior_attr));
        if (mark_letters_) screen_.PaintAttr(Row(i), Col(i), 1, 1, Byte(letter_attr_));
      }
    }
  }

  void Highlight(int i) {
    switch (style_) {
      case HighlightStyle::kRow:
        screen_.PaintAttr(Row(i), top_.col + 1, 1, top_.width - 2, Byte(highlight_attr_));
        break;
      case HighlightStyle::kText:
        screen_.PaintAttr(Row(i), Col(i) - 1, 1, Length(i) + 2, Byte(highlight_attr_));
        break;
      case HighlightStyle::kPointer:
        screen_.PutText(Row(i), Col(i) - 2, "\xCD\x10", Byte(highlight_attr_));
        break;
    }
  }

  void Unhighlight(int i) {
    if (style_ == HighlightStyle::kPointer) {
      screen_.PutText(Row(i), Col(i) - 2, "  ", Byte(top_.interior_attr));
      return;
    }
    screen_.PaintAttr(Row(i), top_.col + 1, 1, top_.width - 2, Byte(top_.interior_attr));
    if (mark_letters_ && !items_[i].empty()) {
      screen_.PutText(Row(i), Col(i), items_[i].substr(0, 1), Byte(letter_attr_));
    }
  }

  char FirstLetter(int i) const { return items_[i].empty() ? '\0' : UpperCase(items_[i][0]); }
  int count() const { return count_; }

 private:
  static std::uint8_t Byte(int attr) { return static_cast<std::uint8_t>(attr); }

  screen::TextScreen& screen_;
  const screen::WindowRecord& top_;
  const dos::StringTable& items_;
  const std::vector<bool>& selectable_;
  int count_;
  int highlight_attr_;
  int letter_attr_;
  HighlightStyle style_;
  bool mark_letters_;
};

}  // namespace

void BarMenu(screen::WindowStack& windows, KeyReader& keys, MenuLink& link,
             const BarMenuOptions& options, std::int16_t& choice, std::int16_t& default_item) {
  Menu menu(windows, options);
  const int count = options.count;
  link.MenuNotCancelled = -1;
  if (choice == 0) choice = default_item != 0 ? default_item : std::int16_t{1};
  while (choice <= count && !menu.Selectable(choice)) ++choice;
  if (choice > count) {
    default_item = 0;
    choice = 0;
    link.MenuNotCancelled = 0;
    return;
  }
  menu.WriteItems(options.disabled_attr);

  auto step = [&](int by) {
    // Skips unselectable items; there is at least one selectable item.
    do {
      choice = static_cast<std::int16_t>(choice + by);
      if (choice < 1) choice = static_cast<std::int16_t>(count);
      if (choice > count) choice = 1;
    } while (menu.Disabled(choice));
  };

  for (bool finished = false; !finished;) {
    menu.Highlight(choice);
    const KeyPress k = keys.ReadKey();
    if (k.scan == key::kUp || k.scan == key::kDown || k.scan == key::kHome || k.scan == key::kEnd) {
      menu.Unhighlight(choice);
      if (k.scan == key::kUp) {
        step(-1);
      } else if (k.scan == key::kDown) {
        step(+1);
      } else if (k.scan == key::kHome) {
        choice = 1;
        while (menu.Disabled(choice)) ++choice;
      } else {
        choice = static_cast<std::int16_t>(count);
        while (menu.Disabled(choice)) --choice;
      }
    }
    if (link.MenuBarActive != 0 && (k.scan == key::kLeft || k.scan == key::kRight)) {
      link.MenuStep = k.scan == key::kLeft ? std::int16_t{-1} : std::int16_t{1};
      default_item = choice;
      choice = 0;
      finished = true;
    }
    if (options.mark_letters) {
      // Every item is tested, so of several starting with the letter the
      // last one wins.
      const char letter = UpperCase(static_cast<char>(k.ascii));
      for (int i = 1; i <= count; ++i) {
        if (letter == menu.FirstLetter(i) && letter != '\0' && !menu.Disabled(i)) {
          if (choice >= 1) menu.Unhighlight(choice);
          choice = static_cast<std::int16_t>(i);
          default_item = static_cast<std::int16_t>(i);
          menu.Highlight(i);
          finished = true;
        }
      }
    }
    if (k.ascii == key::kEnter) finished = true;
    if (k.ascii == key::kEsc) {
      choice = 0;
      link.MenuNotCancelled = 0;
      finished = true;
    }
  }
}

}  // namespace quentaro::input
