// The marking list: a multi-select list in the top window, one entry a row,
// a bar on the current entry. Arrows, PgUp, PgDn, Home and End move the bar
// and scroll; Enter marks or unmarks and steps down; Esc ends it. Marked
// rows have their own colour, and the bar blinks on a marked entry.
#pragma once

#include <cstdint>

#include "dos/string_table.h"
#include "input/key_reader.h"
#include "screen/window_stack.h"

namespace quentaro::labels {

// Entries 1..count of names, the bar in bar_attr (with the blink bit on a
// marked entry), marked rows in mark_attr. A start outside 1..count means
// 1; a start with fewer than a window of entries after it shows the last
// page, the bar on the start.
struct MarkingListOptions {
  const dos::StringTable& names;
  int count = 0;
  int start = 1;
  int bar_attr = 0;
  int mark_attr = 0;
};

// Runs until Esc. marks ("1" marked, "0" not) holds entries 1..count and is
// read and written; current receives the current entry while the list runs
// and 0 at its end.
void MarkingList(screen::WindowStack& windows, input::KeyReader& keys,
                 const MarkingListOptions& list, dos::StringTable& marks, std::int16_t& current);

// Redraws the top window's interior with the entries from `first` on
// interior row 1; when fewer than `visible` remain, row becomes the number
// of entries drawn.
void DrawListPage(screen::WindowStack& windows, const dos::StringTable& names,
                  const dos::StringTable& marks, int count, int first, int& row, int visible,
                  int mark_attr);

}  // namespace quentaro::labels
