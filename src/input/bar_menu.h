// The vertical light-bar menu: items centred one a row in the top window, a
// highlight moved by Up, Down, Home and End or sent to an item by its first
// letter; Enter accepts, Esc cancels. Through the menu link state, Left and
// Right end it while an option list is active. The caller opens and closes
// the window; the last highlight stays on the screen.
#pragma once

#include <cstdint>
#include <vector>

#include "dos/string_table.h"
#include "input/key_reader.h"
#include "input/menu_link.h"
#include "screen/window_stack.h"

namespace quentaro::input {

// Highlight shapes.
enum class HighlightStyle {
  kRow = 1,      // the whole interior row
  kText = 2,     // the text with a cell either side
  kPointer = 3,  // a pointer left of the text
};

// Items 1..count of items, centred one a row from the window's first
// interior row. selectable[i - 1] says whether item i can be chosen; an
// unselectable item is written in disabled_attr and skipped. mark_letters
// shows first letters in letter_attr and lets a first letter choose.
struct BarMenuOptions {
  const dos::StringTable& items;
  std::vector<bool> selectable = {};
  int count = 0;
  int highlight_attr = 0;
  int letter_attr = 0;
  int disabled_attr = 0;
  HighlightStyle highlight_style = HighlightStyle::kText;
  bool mark_letters = false;
};

// choice: in, the item to start on (0: default_item, or 1 when that is 0
// too); out, the chosen item or 0. default_item is written only when nothing
// is selectable, on Left/Right and on a first-letter choice.
void BarMenu(screen::WindowStack& windows, KeyReader& keys, MenuLink& link,
             const BarMenuOptions& menu, std::int16_t& choice, std::int16_t& default_item);

}  // namespace quentaro::input
