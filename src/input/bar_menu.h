// The vertical light-bar menu: items centred one a row in the top window, a
// highlight moved by Up, Down, Home and End or sent to an item by its first
// letter; Enter accepts, Esc cancels. Through the menu link state, Left and
// Right end it while an option list is active. The caller opens and closes
// the window; the last highlight stays on the screen.
#pragma once

#include <cstdint>
#include <string_view>

#include "input/key_reader.h"
#include "input/menu_link.h"
#include "platform/string_table.h"
#include "screen/window_stack.h"

namespace quentaro::input {

// Highlight shapes: the whole interior row, the text with a cell either
// side, or a pointer left of the text.
inline constexpr int kHighlightRow = 1;
inline constexpr int kHighlightText = 2;
inline constexpr int kHighlightPointer = 3;

// Items 1..count of items; flags holds "1" (selectable) or "0" per item.
// choice: in, the item to start on (0: default_item, or 1 when that is 0
// too); out, the chosen item or 0. default_item is written only when nothing
// is selectable, on Left/Right and on a first-letter choice.
void BarMenu(screen::WindowStack& windows, KeyReader& keys, MenuLink& link,
             const platform::StringTable& items, std::string_view flags, int count,
             std::int16_t& choice, std::int16_t& default_item, int highlight_attr, int letter_attr,
             int disabled_attr, int highlight_style, int mark_letters);

}  // namespace quentaro::input
