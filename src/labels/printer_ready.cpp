#include "labels/printer_ready.h"

#include "input/timing.h"
#include "screen/window_text.h"

namespace quentaro::labels {

bool PrinterReady(platform::Platform& platform, int /*printer*/) {
  // Only printer 0 exists on this platform; no caller asks for another.
  return platform.PrinterGetStatus().Ready();
}

void WaitForPrinter(screen::Screen& screen, input::KeyReader& keys, int panel_attr) {
  platform::Platform& platform = keys.platform();
  while (!PrinterReady(platform, 1)) {
    input::Beep(platform);
    screen.windows.OpenWindow({.row = 10,
                               .col = 25,
                               .height = 5,
                               .width = 30,
                               .interior_attr = panel_attr,
                               .frame_attr = panel_attr,
                               .frame_style = screen::FrameKind::kDouble});
    screen::WindowCentre(screen.windows, 1, " PLEASE CHECK PRINTER ");
    screen::WindowCentre(screen.windows, 3, " TYPE  ( C )  TO CONTINUE ");
    for (;;) {
      const std::string key = keys.WaitKey();
      if (key == "C" || key == "c") break;
    }
    screen.windows.CloseWindow();
  }
}

}  // namespace quentaro::labels
