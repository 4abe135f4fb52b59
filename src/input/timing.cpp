#include "input/timing.h"

namespace quentaro::input {

void PauseTicks(platform::Platform& platform, int ticks) {
  for (int i = 0; i < ticks; ++i) {
    const std::uint32_t start = platform.TimerTicks();
    while (platform.TimerTicks() == start) platform.WaitForTick();
  }
}

void Beep(platform::Platform& platform) {
  platform.SpeakerBeep(kBeepToneHz);
  PauseTicks(platform, kBeepPauseTicks);
}

}  // namespace quentaro::input
