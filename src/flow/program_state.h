// The state the whole program shares, created at start-up and read and
// written by name by the program flow; the components below it get what they
// work on as arguments. Numbers start at 0 and strings empty.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "dos/string_table.h"
#include "input/menu_link.h"
#include "labels/file_table.h"
#include "labels/label_job.h"
#include "screen/colour_scheme.h"

namespace quentaro::flow {

// The display classes start-up tells apart by the video BIOS's answers, as
// DisplayType holds them.
namespace display {
inline constexpr std::int16_t kMonochrome = 0;
inline constexpr std::int16_t kCga = 1;
inline constexpr std::int16_t kEga = 2;
inline constexpr std::int16_t kMcga = 3;
inline constexpr std::int16_t kVga = 4;
}  // namespace display

// The drive menu's items, numbered as the menu numbers them: a blank row
// that cannot be chosen, then the two drives.
enum class DriveMenuItem : std::int16_t { kBlank = 1, kDriveA, kDriveB };

// The file-type bar's options, numbered as the bar numbers them: the four
// file types, "<-ALL" (all four), "*.*", "?" (a pattern), "SELECT", "REDO"
// and "PRINT" (offered once something is chosen).
enum class FileTypeItem : std::int16_t {
  kBat = 1,
  kCom,
  kExe,
  kZip,
  kAllTypes,
  kAllFiles,
  kPattern,
  kSelect,
  kRedo,
  kPrint,
};

// The file lists (DirNames, PrintList, ...) and the menu link state
// (MenuBarActive, ...) are members by inheritance, so that every variable is
// reached by its own name.
struct ProgramState : labels::FileTable, input::MenuLink {
  std::int16_t DisplayType = 0;   // one of display::k...
  std::int16_t MousePresent = 0;  // -1 when a mouse driver answered
  std::int16_t MouseStep = 0;     // 1 with a mouse
  std::string DriveSpec;          // "A:" or "B:"
  std::string SearchPattern;      // DriveSpec and a wildcard pattern
  std::string DiskLabel;
  std::int16_t MenuChoice = 0;
  std::int16_t TypeMenuCount = 0;
  std::array<std::int16_t, 4> TypeState{};  // BAT, COM, EXE, ZIP
  std::int16_t CollectMode = 0;
  std::int16_t MergeMode = 0;
  dos::StringTable MenuItems{0, 10, dos::ErrorPlace::kMenuItemsStore};
  dos::StringTable AnswerItems{0, 10, dos::ErrorPlace::kAnswerItemsStore};
  screen::ColourScheme Colours{};
  std::int16_t EditExitCode = 0;
  std::string PatternName;
  std::string PatternExt;
  // The label job's own variables (LabelNumber, LabelFirst, LabelRows, FreeBytes).
  labels::LabelJobVariables LabelJobVariables;
};

}  // namespace quentaro::flow
