// The menu link state shared by the bar menu and the option list: an option
// list left other than with Esc lets a bar menu shown later end on Left or
// Right, and the direction it was left in steps the next option list.
#pragma once

#include <cstdint>

namespace quentaro::input {

struct MenuLink {
  std::int16_t MenuBarActive = 0;     // set by the option list; Left/Right end a bar menu
  std::int16_t MenuStep = 0;          // -1 / +1: the bar menu was left with Left / Right
  std::int16_t MenuNotCancelled = 0;  // -1 unless the last bar menu ended with Esc
};

}  // namespace quentaro::input
