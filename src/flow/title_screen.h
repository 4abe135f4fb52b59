// The title screen: the shaded backdrop, the two instruction lines and the
// title window. The drive menu over it is run by the main flow.
#pragma once

#include "screen/colour_scheme.h"
#include "screen/window_stack.h"

namespace quentaro::flow {

// Draws the backdrop and the instructions and leaves the title window open.
void TitleScreen(screen::Screen& screen, const screen::ColourScheme& colours);

}  // namespace quentaro::flow
