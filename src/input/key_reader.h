// The key reader: keyboard and mouse as (ascii, scan) key codes. ReadKey
// waits for a key or a mouse event and lets the mouse drive the menus (move =
// arrows, left button = Enter, right button = Esc); InKey polls the keyboard
// alone. The key codes are platform/key_codes.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/key_codes.h"
#include "platform/platform.h"

namespace quentaro::input {

struct KeyPress {
  std::uint8_t ascii = 0;
  std::uint8_t scan = 0;
  bool operator==(const KeyPress&) const = default;
};

// The key codes live with the platform, which produces them.
namespace key = platform::key;

// The mouse-button pause: 0.3 s at 18.2065 ticks a second, to the nearest tick.
inline constexpr int kButtonPauseTicks = 5;

class KeyReader {
 public:
  // The mouse as start-up found it (present: -1 when a driver answered;
  // step: the horizontal threshold in columns). Both are read at every call,
  // so start-up may set them after construction.
  KeyReader(platform::Platform& platform, const std::int16_t& mouse_present,
            const std::int16_t& mouse_step)
      : platform_(platform), mouse_present_(mouse_present), mouse_step_(mouse_step) {}

  // INT 16h function 01h: a keystroke waits (it stays in the buffer).
  bool KeyWaiting();
  // Empty when nothing waits; else the keystroke as one character, or NUL
  // and the extended code for a key without a character code.
  std::string InKey();
  // InKey, waiting (asleep) until a key comes.
  std::string WaitKey();
  // Waits for a keystroke or a mouse event.
  KeyPress ReadKey();

  platform::Platform& platform() { return platform_; }

 private:
  platform::Platform& platform_;
  const std::int16_t& mouse_present_;
  const std::int16_t& mouse_step_;
};

}  // namespace quentaro::input
