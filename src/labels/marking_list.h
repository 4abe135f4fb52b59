// The marking list: a multi-select list in the top window, one entry a row,
// a bar on the current entry. Arrows, PgUp, PgDn, Home and End move the bar
// and scroll; Enter marks or unmarks and steps down; Esc ends it. Marked
// rows have their own colour, and the bar blinks on a marked entry.
#pragma once

#include <cstdint>

#include "input/key_reader.h"
#include "platform/string_table.h"
#include "screen/window_stack.h"

namespace quentaro::labels {

// Runs until Esc. names and marks ("1" marked, "0" not) hold entries
// 1..count; current receives the current entry while the list runs and 0 at
// its end. A start outside 1..count means 1; a start with fewer than a
// window of entries after it shows the last page, the bar on the start.
void MarkingList(screen::WindowStack& windows, input::KeyReader& keys,
                 const platform::StringTable& names, int count, std::int16_t& current, int start,
                 int bar_attr, platform::StringTable& marks, int mark_attr);

// Redraws the top window's interior with the entries from `first` on
// interior row 1; when fewer than `visible` remain, row becomes the number
// of entries drawn.
void DrawListPage(screen::WindowStack& windows, const platform::StringTable& names,
                  const platform::StringTable& marks, int count, int first, int& row, int visible,
                  int mark_attr);

}  // namespace quentaro::labels
