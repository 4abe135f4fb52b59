// The horizontal option list: options side by side on one row of the top
// window, a highlight moved by Left, Right, Home and End (wrapping at both
// ends) or sent to an option by its first letter; Enter accepts, Esc cancels.
// Through the menu link state it lets a later bar menu end on Left or Right
// and steps to the neighbouring option after one did. The caller opens and
// closes the window; the last highlight stays on the screen.
#pragma once

#include <cstdint>
#include <string_view>

#include "input/key_reader.h"
#include "input/menu_link.h"
#include "platform/string_table.h"
#include "screen/window_stack.h"

namespace quentaro::input {

// Options 1..count of items, written gap columns apart on window row row
// (1 = first interior row). flags holds "1" (flagged: ends the list on Down,
// and at once when reached after a bar menu that was not cancelled) or "0"
// per option. choice: in, the option to start on (0: default_item, or 1 when
// that is 0 too); out, the chosen option, 0 after Esc.
void OptionList(screen::WindowStack& windows, KeyReader& keys, MenuLink& link,
                const platform::StringTable& items, std::string_view flags, int count,
                std::int16_t& choice, int default_item, int highlight_attr, int letter_attr,
                int mark_letters, int gap, int row);

}  // namespace quentaro::input
