// The one-line shift of a list window: the interior rows of the top window
// move up or down by one, cells with their attributes, and the row that comes
// free is blanked in the interior attribute. The list writes the new entry
// there itself; frame, cursor and console colour are never touched.
#pragma once

#include <string_view>

#include "screen/window_stack.h"

namespace quentaro::input {

// "U": the rows move up and the last interior row comes free; any other
// direction moves them down and frees the first. The window needs at least
// two interior rows.
void ScrollWindowLines(screen::WindowStack& windows, std::string_view direction);

}  // namespace quentaro::input
