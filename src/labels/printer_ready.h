// The printer-ready test and the prompt that waits for a ready printer. The
// label job calls WaitForPrinter before every label; the program's normal
// exit asks PrinterReady before it sends the printer reset.
#pragma once

#include "input/key_reader.h"
#include "platform/platform.h"
#include "screen/window_stack.h"

namespace quentaro::labels {

// INT 17h function 02h for the given printer (the program always passes 1,
// the first parallel printer, BIOS printer 0): true only for a status of
// exactly 0x90, not busy and selected with every other bit clear.
bool PrinterReady(platform::Platform& platform, int printer = 1);

// Returns once PrinterReady(1) is true. Until then: a beep and a prompt
// window in panel_attr, which closes again only when C or c is typed;
// every other key is dropped without a sound. There is no other way out.
void WaitForPrinter(screen::Screen& screen, input::KeyReader& keys, int panel_attr);

}  // namespace quentaro::labels
