// The places of the windows the label steps open: the file-type bar at the
// top of the working screen, the selection list over it, and the label-name
// window that takes the bar's place while the labels print. What each shows
// is its step's; its place is written here once, for the steps and for the
// tests that open the same window to run a step alone.
#pragma once

#include "screen/colour_scheme.h"
#include "screen/window_stack.h"

namespace quentaro::labels {

// The file-type bar from which the print list is built: rows 2-4, columns
// 12-69, in the bar's colours with a double-line frame. The main flow opens
// it and runs its option list in it; the pattern dialog opens a window of the
// same place over it, and the selection screen and the label job are entered
// with it open.
constexpr screen::WindowOptions FileTypeWindow(const screen::ColourScheme& colours) {
  return {.row = 2,
          .col = 12,
          .height = 3,
          .width = 58,
          .interior_attr = colours.BarAttr,
          .frame_attr = colours.BarAttr,
          .frame_style = screen::FrameKind::kDouble};
}

// The selection list of files marked by hand: rows 3-17, columns 33-48, so
// 13 list rows (screen rows 4-16) of 14 columns (34-47).
constexpr screen::WindowOptions SelectionWindow(const screen::ColourScheme& colours) {
  return {.row = 3,
          .col = 33,
          .height = 15,
          .width = 16,
          .interior_attr = colours.MenuAttr,
          .frame_attr = colours.MenuLetterAttr,
          .frame_style = screen::FrameKind::kDouble};
}

// The label-name window: rows 2-4, columns 16-64, over the file-type bar's
// place, open while the labels print.
constexpr screen::WindowOptions LabelNameWindow(const screen::ColourScheme& colours) {
  return {.row = 2,
          .col = 16,
          .height = 3,
          .width = 49,
          .interior_attr = colours.PanelAttr,
          .frame_attr = colours.PanelAttr,
          .frame_style = screen::FrameKind::kDouble};
}

}  // namespace quentaro::labels
