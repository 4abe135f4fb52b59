#include "labels/select_files.h"

#include "directory/directory_scan.h"
#include "directory/format_file_name.h"
#include "labels/label_windows.h"
#include "labels/marking_list.h"
#include "screen/window_text.h"

namespace quentaro::labels {

namespace {

bool OnPrintList(const FileTable& files, const std::string& formatted) {
  for (int k = 1; k <= files.PrintCount; ++k) {
    if (files.PrintList[k] == formatted) return true;
  }
  return false;
}

}  // namespace

void SelectFiles(platform::Platform& platform, screen::Screen& screen, input::KeyReader& keys,
                 const screen::ColourScheme& colours, const std::string& search_pattern,
                 FileTable& files, SelectionModes modes) {
  directory::DirectoryScan(platform, search_pattern, files.DirNames, files.ScanCount,
                           directory::ScanOrder::kAscending);
  if (files.ScanCount == 0) {
    modes.MergeMode = 0;
    modes.CollectMode = 0;
    return;
  }
  screen::WindowStack& windows = screen.windows;
  windows.OpenWindow({.row = 1,
                      .col = 1,
                      .height = 25,
                      .width = 80,
                      .interior_attr = colours.ScreenFore,
                      .frame_attr = colours.ScreenFore,
                      .frame_style = screen::FrameKind::kBlank});

  // Only files not yet on the list are offered, in their sorted order.
  int kept = 0;
  for (int i = 1; i <= files.ScanCount; ++i) {
    if (OnPrintList(files, directory::FormatFileName(files.DirNames[i]))) continue;
    ++kept;
    files.DirNames.Set(kept, files.DirNames[i]);
  }
  files.ScanCount = static_cast<std::int16_t>(kept);
  for (int i = 1; i <= files.ScanCount; ++i) files.MarkList.Set(i, "0");

  windows.OpenWindow({.row = 20,
                      .col = 13,
                      .height = 6,
                      .width = 55,
                      .interior_attr = colours.PanelAttr,
                      .frame_attr = colours.BarAttr,
                      .frame_style = screen::FrameKind::kDouble});
  screen::WindowCentre(windows, 1, "USE THE  UP  &  DOWN  ARROWS OR");
  screen::WindowCentre(windows, 2, "PAGE UP  &  PAGE DOWN  TO MOVE SELECTION BAR");
  screen::WindowCentre(windows, 3, "USE  ENTER  TO SELECT OR UNSELECT FILES");
  screen::WindowCentre(windows, 4, "USE  ESC  WHEN FINISHED MAKING SELECTIONS");
  windows.OpenWindow(SelectionWindow(colours));

  std::int16_t list_current = 0;
  MarkingList(windows, keys,
              {.names = files.DirNames,
               .count = files.ScanCount,
               .start = 1,
               .bar_attr = colours.ListBarAttr,
               .mark_attr = colours.ListTextAttr},
              files.MarkList, list_current);
  windows.CloseWindow();
  windows.CloseWindow();
  windows.CloseWindow();

  bool any_marked = false;
  for (int i = 1; i <= files.ScanCount; ++i) any_marked = any_marked || files.MarkList[i] == "1";
  if (!any_marked) {
    modes.MergeMode = 0;
    modes.CollectMode = 0;
    return;
  }
  for (int i = 1; i <= files.ScanCount; ++i) {
    if (files.MarkList[i] == "0") continue;
    files.DirNames.Set(i, directory::FormatFileName(files.DirNames[i]));
    if (OnPrintList(files, files.DirNames[i])) continue;
    ++files.PrintCount;
    files.PrintList.Set(files.PrintCount, files.DirNames[i]);
  }
}

}  // namespace quentaro::labels
