#include "labels/marking_list.h"

#include "input/scroll_window_lines.h"
#include "screen/window_text.h"

namespace quentaro::labels {

namespace {
std::uint8_t Byte(int attr) { return static_cast<std::uint8_t>(attr); }
}  // namespace

void DrawListPage(screen::WindowStack& windows, const dos::StringTable& names,
                  const dos::StringTable& marks, int count, int first, int& row, int visible,
                  int mark_attr) {
  const screen::WindowRecord& w = windows.Top();
  screen::TextScreen& screen = windows.screen();
  screen.FillRect(w.row + 1, w.col + 1, w.height - 2, w.width - 2, ' ', Byte(w.interior_attr));
  const int remaining = count - first + 1;
  const int n = visible > remaining ? remaining : visible;
  for (int r = 1; r <= n; ++r) {
    screen::WindowText(windows, r, 2, names[first + r - 1]);
    if (marks[first + r - 1] == "1") {
      screen.PaintAttr(w.row + r, w.col + 1, 1, w.width - 2, Byte(mark_attr));
    }
  }
  if (visible > remaining) row = n;
}

void MarkingList(screen::WindowStack& windows, input::KeyReader& keys,
                 const MarkingListOptions& list, dos::StringTable& marks, std::int16_t& current) {
  const dos::StringTable& names = list.names;
  const int count = list.count;
  const int start = list.start;
  const int bar_attr = list.bar_attr;
  const int mark_attr = list.mark_attr;
  const screen::WindowRecord& w = windows.Top();
  screen::TextScreen& screen = windows.screen();
  const int visible = count > w.height - 2 ? w.height - 2 : count;
  const int band = w.width - 2;
  auto paint = [&](int on_row, int attr) {
    screen.PaintAttr(w.row + on_row, w.col + 1, 1, band, Byte(attr));
  };
  auto marked = [&](int entry) { return entry >= 1 && entry <= count && marks[entry] == "1"; };
  auto write = [&](int on_row, int entry) {
    if (entry >= 1 && entry <= count) {
      screen.PutText(w.row + on_row, w.col + 2, names[entry], Byte(w.interior_attr));
    }
  };

  int row = 1;
  current = static_cast<std::int16_t>(start >= 1 && start <= count ? start : 1);
  // A start near the end would leave the bar below the last entry drawn:
  // the page is drawn so that it ends with the last entry instead, and the
  // bar stands on the start entry.
  int first = current;
  if (count - current + 1 < visible) first = count - visible + 1;
  DrawListPage(windows, names, marks, count, first, row, visible, mark_attr);
  row = current - first + 1;

  auto step_down = [&] {
    if (current < count) {
      ++row;
      ++current;
      if (row > visible) {
        row = visible;
        input::ScrollWindowLines(windows, "U");
      }
    }
  };

  for (;;) {
    if (count > 0) paint(row, marked(current) ? bar_attr + screen::kBlinkBit : bar_attr);
    const input::KeyPress k = keys.ReadKey();
    if (count > 0) {
      paint(row, w.interior_attr);
      if (marked(current)) paint(row, mark_attr);
    }
    switch (k.scan) {
      case input::key::kDown:
        step_down();
        break;
      case input::key::kUp:
        if (current > 1) {
          --row;
          --current;
          if (row == 0) {
            row = 1;
            input::ScrollWindowLines(windows, "D");
          }
        }
        break;
      case input::key::kPgUp:
        if (current > 1) {
          if (row == 1) {
            current = static_cast<std::int16_t>(current - visible < 1 ? 1 : current - visible);
            DrawListPage(windows, names, marks, count, current, row, visible, mark_attr);
            row = 1;
          } else {
            current = static_cast<std::int16_t>(current - row + 1);
            row = 1;
          }
        }
        break;
      case input::key::kPgDn:
        if (current < count) {
          if (row == visible) {
            DrawListPage(windows, names, marks, count, current + 1, row, visible, mark_attr);
            current = static_cast<std::int16_t>(current + 1 + row - 1);
          } else if (current + visible - row > count) {
            row = row + count - current;
            current = static_cast<std::int16_t>(count);
          } else {
            current = static_cast<std::int16_t>(current + visible - row);
            row = visible;
          }
        }
        break;
      case input::key::kHome:
        if (current != 1 && count > 0) {
          current = 1;
          row = 1;
          if (count != visible) {
            DrawListPage(windows, names, marks, count, 1, row, visible, mark_attr);
          }
        }
        break;
      case input::key::kEnd:
        if (current != count && count > 0) {
          if (count != visible) {
            DrawListPage(windows, names, marks, count, count - visible + 1, row, visible,
                         mark_attr);
          }
          current = static_cast<std::int16_t>(count);
          row = visible;
        }
        break;
      default:
        break;
    }
    if (k.ascii != input::key::kEsc && count > 0) write(row, current);
    if (k.ascii == input::key::kEsc) {
      current = 0;
      return;
    }
    if (k.ascii == input::key::kEnter && count > 0) {
      const bool was_marked = marked(current);
      marks.Set(current, was_marked ? "0" : "1");
      paint(row, was_marked ? w.interior_attr : mark_attr);
      step_down();
      write(row, current);
    }
  }
}

}  // namespace quentaro::labels
