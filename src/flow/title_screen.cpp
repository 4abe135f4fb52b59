#include "flow/title_screen.h"

#include <algorithm>
#include <string>

#include "screen/window_text.h"

namespace quentaro::flow {

namespace {

constexpr char kLight = static_cast<char>(176);
constexpr char kMedium = static_cast<char>(177);
constexpr char kDark = static_cast<char>(178);
constexpr char kFull = static_cast<char>(219);

struct Run {
  int count;
  char ch;
};

std::string Row(std::initializer_list<Run> runs) {
  std::string row;
  for (const Run& r : runs) row.append(static_cast<std::size_t>(r.count), r.ch);
  return row;
}

// The backdrop: a frame that darkens inward from light shade to full block
// around a blank field, 67 columns from column 7, rows 3 to 24.
std::string BackdropRow(int row) {
  const int depth = std::min(row - 3, 24 - row);  // 0 on the outer rows
  switch (depth) {
    case 0:
      return Row({{67, kLight}});
    case 1:
      return Row({{4, kLight}, {59, kMedium}, {4, kLight}});
    case 2:
      return Row({{4, kLight}, {4, kMedium}, {51, kDark}, {4, kMedium}, {4, kLight}});
    case 3:
      return Row({{4, kLight},
                  {4, kMedium},
                  {4, kDark},
                  {43, kFull},
                  {4, kDark},
                  {4, kMedium},
                  {4, kLight}});
    default:
      return Row({{4, kLight},
                  {4, kMedium},
                  {4, kDark},
                  {4, kFull},
                  {35, ' '},
                  {4, kFull},
                  {4, kDark},
                  {4, kMedium},
                  {4, kLight}});
  }
}

}  // namespace

void TitleScreen(screen::Screen& screen, const screen::ColourScheme& colours) {
  screen::Console& console = screen.console;
  console.SetColour(colours.BackdropFore, 0);
  console.Cls();
  for (int row = 3; row <= 24; ++row) {
    console.Locate(row, 7);
    console.Print(BackdropRow(row));
  }
  console.SetColour(colours.ScreenFore, colours.ScreenBack);
  console.Locate(23, 24);
  console.Print("  USE ARROW KEYS OR FIRST LETTER  ");
  console.Locate(24, 30);
  console.Print("  USE ESC TO QUIT  ");
  screen.windows.OpenWindow({.row = 7,
                             .col = 25,
                             .height = 6,
                             .width = 31,
                             .interior_attr = colours.PanelAttr,
                             .frame_attr = colours.FrameAttr,
                             .frame_style = screen::FrameKind::kDouble});
  screen::WindowCentre(screen.windows, 1, "QUENTARO  VER. 1.2");
  screen::WindowCentre(screen.windows, 2, "FOR 4 X 1 7/16 LABELS");
  screen::WindowCentre(screen.windows, 3, "DISKETTE LABELS MADE EASY");
  screen::WindowCentre(screen.windows, 4, "FOR ESC/P PRINTERS");
}

}  // namespace quentaro::flow
