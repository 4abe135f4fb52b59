// Texts placed in and on windows: centred on a screen row, centred in the top
// window, at an offset in it, or as a caption on its frame. All write with
// PutText: the cursor stays and the console colour is not used.
#pragma once

#include <string_view>

#include "screen/window_stack.h"

namespace quentaro::screen {

// Centred between two columns of a screen row; an odd extra goes right.
void PutCentred(TextScreen& screen, int row, int left_col, int right_col, std::string_view text,
                int attr);
// Centred in the top window on window row row_offset (1 = first interior row).
void WindowCentre(WindowStack& windows, int row_offset, std::string_view text);
// At (row_offset, col_offset) from the top window's frame corner.
void WindowText(WindowStack& windows, int row_offset, int col_offset, std::string_view text);
// On the top (places 1-3) or bottom (4-6) frame line: left, centred, right.
// Any other place writes nothing.
void FrameCaption(WindowStack& windows, int place, int attr, std::string_view text);

}  // namespace quentaro::screen
