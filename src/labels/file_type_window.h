// The file-type window: the bar at the top of the working screen from which
// the print list is built. The main flow opens it and runs its option list
// in it; the pattern dialog opens a window of the same place over it, and
// the selection screen and the label job are entered with it open. What it
// shows is the flow's.
#pragma once

#include "screen/colour_scheme.h"
#include "screen/window_stack.h"

namespace quentaro::labels {

// Rows 2-4, columns 12-69, in the bar's colours with a double-line frame.
constexpr screen::WindowOptions FileTypeWindow(const screen::ColourScheme& colours) {
  return {.row = 2,
          .col = 12,
          .height = 3,
          .width = 58,
          .interior_attr = colours.BarAttr,
          .frame_attr = colours.BarAttr,
          .frame_style = screen::FrameKind::kDouble};
}

}  // namespace quentaro::labels
