#include "flow/start_up.h"

namespace quentaro::flow {

namespace {
constexpr int kMonochromeMode = 7;
}

std::int16_t DetectDisplay(platform::Platform& platform) {
  // INT 10h function 1Ch subfunction 00h (video state buffer size): VGA only.
  platform::Registers vga;
  vga.ax = 0x1C00;
  vga.cx = 0xFFFF;
  if ((platform.VideoBios(vga).ax & 0xFF) == 0x1C) return display::kVga;

  // Function 12h, BL = 32h (enable video addressing): MCGA answers AL = 12h.
  platform::Registers mcga;
  mcga.ax = 0x1200;
  mcga.bx = 0x0032;
  if ((platform.VideoBios(mcga).ax & 0xFF) == 0x12) return display::kMcga;

  // Function 12h, BL = 10h (EGA information): an EGA BIOS changes CX.
  platform::Registers ega;
  ega.ax = 0x1200;
  ega.bx = 0xFF10;
  ega.cx = 0xFFFF;
  const platform::Registers answer = platform.VideoBios(ega);
  platform::Registers mode_query;
  mode_query.ax = 0x0F00;
  const int mode = platform.VideoBios(mode_query).ax & 0xFF;
  if (answer.cx != 0xFFFF) {
    // BX read as signed, divided by 256 toward zero: BH for a real EGA.
    const int bh = static_cast<std::int16_t>(answer.bx) / 256;
    if (bh == 1) return mode == kMonochromeMode ? display::kEga : display::kMonochrome;
    if (bh <= 0) return mode != kMonochromeMode ? display::kEga : display::kMonochrome;
    return display::kMonochrome;
  }
  return mode != kMonochromeMode ? display::kCga : display::kMonochrome;
}

void DetectMouse(platform::Platform& platform, ProgramState& state) {
  if (platform.MouseReset() != 0) {
    state.MousePresent = -1;
    state.MouseStep = 1;
  } else {
    state.MousePresent = 0;
  }
}

screen::ColourScheme SchemeFor(std::int16_t display_type) {
  return display_type == display::kMonochrome ? screen::kMonochromeScheme : screen::kColourScheme;
}

}  // namespace quentaro::flow
