// The beep and the pauses, counted in ticks of the BIOS timer (18.2065 a
// second). A pause sleeps in the platform; it never spins.
#pragma once

#include "platform/platform.h"

namespace quentaro::input {

inline constexpr int kBeepToneHz = 800;
inline constexpr int kBeepPauseTicks = 8;  // about 0.44 s

// Waits for the given number of changes of the tick count. The first change
// may come after less than a full tick.
void PauseTicks(platform::Platform& platform, int ticks);

// An 800 Hz tone, then the caller continues after 8 ticks.
void Beep(platform::Platform& platform);

}  // namespace quentaro::input
