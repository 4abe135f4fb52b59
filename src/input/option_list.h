// The horizontal option list: options side by side on one row of the top
// window, a highlight moved by Left, Right, Home and End (wrapping at both
// ends) or sent to an option by its first letter; Enter accepts, Esc cancels.
// Through the menu link state it lets a later bar menu end on Left or Right
// and steps to the neighbouring option after one did. The caller opens and
// closes the window; the last highlight stays on the screen.
#pragma once

#include <cstdint>
#include <vector>

#include "dos/string_table.h"
#include "input/key_reader.h"
#include "input/menu_link.h"
#include "screen/window_stack.h"

namespace quentaro::input {

// Options 1..count of items, written gap columns apart (and gap columns
// from the frame) on window row row (1 = first interior row). An option i
// with flagged[i - 1] ends the list on Down, and at once when reached after
// a bar menu that was not cancelled. mark_letters shows first letters in
// letter_attr and lets a first letter choose.
struct OptionListOptions {
  const dos::StringTable& items;
  std::vector<bool> flagged = {};
  int count = 0;
  int default_item = 0;
  int highlight_attr = 0;
  int letter_attr = 0;
  bool mark_letters = false;
  int gap = 0;
  int row = 0;
};

// choice: in, the option to start on (0: default_item, or 1 when that is 0
// too); out, the chosen option, 0 after Esc.
void OptionList(screen::WindowStack& windows, KeyReader& keys, MenuLink& link,
                const OptionListOptions& list, std::int16_t& choice);

}  // namespace quentaro::input
