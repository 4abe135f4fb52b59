// The title screen: the shaded backdrop, the two instruction lines and the
// title window. The drive menu over it is run by the main flow.
#pragma once

#include "screen/colour_scheme.h"
#include "screen/window_stack.h"

namespace quentaro::flow {

// Draws the backdrop and the instructions and leaves the title window open.
void TitleScreen(screen::Screen& screen, const screen::ColourScheme& colours);

// The drive menu's window under the title window: rows 14-19, columns 34-46,
// its items "" "DRIVE A" "DRIVE B" on rows 15-17.
constexpr screen::WindowOptions DriveMenuWindow(const screen::ColourScheme& colours) {
  return {.row = 14,
          .col = 34,
          .height = 6,
          .width = 13,
          .interior_attr = colours.MenuAttr,
          .frame_attr = colours.FrameAttr,
          .frame_style = screen::FrameKind::kDouble};
}

}  // namespace quentaro::flow
