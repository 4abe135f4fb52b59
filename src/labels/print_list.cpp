#include "labels/print_list.h"

#include <algorithm>
#include <string>
#include <vector>

#include "directory/directory_scan.h"
#include "directory/format_file_name.h"
#include "screen/window_text.h"

namespace quentaro::labels {

namespace {
constexpr int kFirstRow = 7;
constexpr int kFirstColumn = 5;
constexpr int kColumnStep = 14;
}  // namespace

void SortTable(dos::StringTable& table, int count) {
  // std::string compares its characters as unsigned char.
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 1; i <= count; ++i) names.push_back(table[i]);
  std::sort(names.begin(), names.end());
  for (int i = 1; i <= count; ++i) table.Set(i, names[static_cast<std::size_t>(i - 1)]);
}

void ShowPrintList(screen::Screen& screen, FileTable& files,
                   const std::array<std::int16_t, 4>& type_state, std::int16_t merge_mode,
                   const screen::ColourScheme& colours) {
  SortTable(files.PrintList, files.PrintCount);
  const bool chosen =
      std::any_of(type_state.begin(), type_state.end(), [](std::int16_t s) { return s != 0; }) ||
      merge_mode != 0;
  if (chosen) {
    screen.text.FillRect(6, 1, 20, 80, ' ', static_cast<std::uint8_t>(colours.BarAttr));
    screen::PutCentred(screen.text, 6, 1, 80, " FILES TO PRINT ", colours.PanelAttr);
  }
  int row = kFirstRow;
  int column = kFirstColumn;
  for (int k = 1; k <= files.PrintCount; ++k) {
    screen.console.Locate(row, column);
    screen.console.Print(files.PrintList[k]);
    column += kColumnStep;
    if (column >= 70) {
      column = kFirstColumn;
      ++row;
    }
    if (row == 26) break;
  }
}

void ScanAndMerge(platform::Platform& platform, const std::string& search_pattern, FileTable& files,
                  Merge merge) {
  directory::DirectoryScan(platform, search_pattern, files.DirNames, files.ScanCount,
                           directory::ScanOrder::kAsFound);
  for (int i = 1; i <= files.ScanCount; ++i) {
    files.DirNames.Set(i, directory::FormatFileName(files.DirNames[i]));
    if (merge == Merge::kSkipListed) {
      bool listed = false;
      for (int k = 1; k <= files.PrintCount && !listed; ++k) {
        listed = files.PrintList[k] == files.DirNames[i];
      }
      if (listed) continue;
    }
    ++files.PrintCount;
    files.PrintList.Set(files.PrintCount, files.DirNames[i]);
  }
}

}  // namespace quentaro::labels
