// What the program's command line chooses for the terminal; the terminal
// itself is the host's (host/terminal/terminal.h), behind a pointer.
#pragma once

namespace quentaro::host {

struct TerminalOptions {
  bool monochrome = false;  // --mono or NO_COLOR
  bool mouse = true;        // not --no-mouse
};

}  // namespace quentaro::host
