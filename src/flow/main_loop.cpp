// Reading the chosen drive and the loop around the file-type bar: every
// choice of the bar and where control goes after it.
#include <algorithm>

#include "directory/directory_scan.h"
#include "directory/format_file_name.h"
#include "flow/program.h"
#include "input/option_list.h"
#include "labels/label_windows.h"
#include "labels/print_list.h"
#include "screen/window_text.h"

namespace quentaro::flow {

void Program::SelectionReset() {
  ProgramState& s = state_;
  s.TypeState.fill(0);
  s.CollectMode = 0;
  s.PrintCount = 0;
  s.SearchPattern.clear();
  s.MergeMode = 0;
  s.DiskLabel.clear();
  s.PrintList.Clear();
}

Point Program::CompletionTest() const {
  return state_.PrintCount == state_.DriveFileCount ? Point::kLabelJob : Point::kMainLoop;
}

Point Program::RestartDrive() {
  ProgramState& s = state_;
  const screen::ColourScheme& c = s.Colours;
  SelectionReset();
  screen_.windows.CloseAllWindows();
  screen_.console.SetColour(c.ScreenFore, c.ScreenBack);
  screen_.console.Cls();
  const std::string drive_letter = s.DriveSpec.substr(0, 1);
  screen::PutCentred(screen_.text, 6, 1, 80, " GETTING FILES ON DRIVE " + drive_letter + " ",
                     c.PanelAttr);
  s.SearchPattern = s.DriveSpec + "*.*";
  directory::DirectoryScan(platform_, s.SearchPattern, s.DirNames, s.DriveFileCount,
                           directory::ScanOrder::kAsFound);
  if (s.DriveFileCount == 0) return Point::kStartOver;
  for (int i = 1; i <= s.DriveFileCount; ++i) {
    ++s.PrintCount;
    s.DirNames.Set(i, directory::FormatFileName(s.DirNames[i]));
    s.PrintList.Set(s.PrintCount, s.DirNames[i]);
  }
  // Nothing is chosen yet, so the list is shown without clearing or caption.
  labels::ShowPrintList(screen_, s, s.TypeState, s.MergeMode, c);
  screen_.text.FillRect(6, 1, 1, 80, ' ', static_cast<std::uint8_t>(c.BarAttr));
  screen::PutCentred(screen_.text, 6, 1, 80, " FILES ON DRIVE " + drive_letter + " ", c.PanelAttr);
  // The names stay on the screen, but the print list starts empty.
  SelectionReset();
  s.DirNames.Clear();
  s.MarkList.Clear();
  screen_.windows.OpenWindow(labels::FileTypeWindow(c));
  screen::FrameCaption(screen_.windows, 5, c.BarAttr, " ESC = QUIT ");
  return Point::kMainLoop;
}

Point Program::MainLoop() {
  ProgramState& s = state_;
  const screen::ColourScheme& c = s.Colours;
  s.MenuChoice = 0;
  s.MarkList.Clear();
  const bool nothing_chosen =
      std::all_of(s.TypeState.begin(), s.TypeState.end(), [](std::int16_t t) { return t == 0; }) &&
      s.MergeMode == 0;
  // PRINT is offered once something is chosen.
  const FileTypeItem last = nothing_chosen ? FileTypeItem::kRedo : FileTypeItem::kPrint;
  s.TypeMenuCount = static_cast<std::int16_t>(last);
  input::OptionList(screen_.windows, keys_, s,
                    {.items = s.MenuItems,
                     .count = s.TypeMenuCount,
                     .default_item = static_cast<int>(FileTypeItem::kBat),
                     .highlight_attr = c.PanelAttr,
                     .letter_attr = c.OptionLetterAttr,
                     .mark_letters = true,
                     .gap = 2,
                     .row = 1},
                    s.MenuChoice);
  // 0 after Esc, which no enumerator names.
  switch (static_cast<FileTypeItem>(s.MenuChoice)) {
    case FileTypeItem::kBat:
    case FileTypeItem::kCom:
    case FileTypeItem::kExe:
    case FileTypeItem::kZip: {
      const auto at = static_cast<std::size_t>(s.MenuChoice - static_cast<int>(FileTypeItem::kBat));
      std::int16_t& type = s.TypeState[at];
      if (type > 1) return Point::kMainLoop;
      type = 1;
      CollectFiles();
      return CompletionTest();
    }
    case FileTypeItem::kAllTypes:
      for (std::int16_t& type : s.TypeState) ++type;
      CollectFiles();
      return CompletionTest();
    case FileTypeItem::kAllFiles:
      s.CollectMode = 1;
      s.PrintList.Clear();
      s.PrintCount = 0;
      CollectFiles();
      return Point::kLabelJob;
    case FileTypeItem::kPattern:
      return Point::kFilesToGet;
    case FileTypeItem::kSelect:
      s.CollectMode = 2;
      CollectFiles();
      s.CollectMode = 0;
      return CompletionTest();
    case FileTypeItem::kRedo:
      screen_.windows.CloseAllWindows();
      return Point::kRestartDrive;
    case FileTypeItem::kPrint:
      return Point::kLabelJob;
  }
  screen_.windows.CloseAllWindows();
  return Point::kStartOver;
}

}  // namespace quentaro::flow
