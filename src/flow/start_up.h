// Start-up: the tests that find the display class and the mouse, and the
// colour scheme that follows from the display. The order of the whole
// start-up is in program.cpp.
#pragma once

#include <cstdint>

#include "flow/program_state.h"
#include "platform/platform.h"

namespace quentaro::flow {

// The display class (display::kMonochrome ... display::kVga), by the video
// BIOS answers.
std::int16_t DetectDisplay(platform::Platform& platform);

// Sets MousePresent (-1 or 0) and MouseStep (1 with a mouse, else left as it is).
void DetectMouse(platform::Platform& platform, ProgramState& state);

// The monochrome column for a monochrome display, the colour column otherwise.
screen::ColourScheme SchemeFor(std::int16_t display_type);

}  // namespace quentaro::flow
