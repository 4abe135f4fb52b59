#include "labels/select_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "labels/label_windows.h"
#include "support/scripted_platform.h"

namespace quentaro::labels {
namespace {

using test_support::ScriptedPlatform;

const screen::ColourScheme& kColours = screen::kColourScheme;
using Names = std::vector<std::string>;

// Twenty files in a directory order that is not sorted: F20.DAT first, down
// to F01.DAT, so sorted entry i is F(i).DAT.
std::vector<std::string> TwentyFiles() {
  std::vector<std::string> names;
  // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 20; i >= 1; --i) names.push_back("F" + std::to_string(100 + i).substr(1) + ".DAT");
#pragma GCC diagnostic pop
  return names;
}

// GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
std::string Formatted(int i) { return "F" + std::to_string(100 + i).substr(1) + "     .DAT"; }
#pragma GCC diagnostic pop

// The selection screen called as the "SELECT" step calls it, over the
// file-type window of the main flow.
struct Selection {
  explicit Selection(std::optional<std::vector<std::string>> drive) {
    if (drive) {
      platform.SetDrive(1, ScriptedPlatform::Files(*drive));
    } else {
      platform.SetDrive(1, std::nullopt);
    }
    screen.windows.OpenWindow(FileTypeWindow(kColours));
    screen.text.PutText(10, 5, "THE WORKING SCREEN", kColours.BarAttr);
  }
  void Run(const std::string& script) {
    before = Screen();
    platform.Script(script);
    SelectFiles(platform, screen, keys, kColours, "A:*.*", files,
                SelectionModes{merge_mode, collect_mode});
  }
  std::string Screen() const {
    std::string cells;
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) {
        cells.push_back(static_cast<char>(platform.Char(r, c)));
        cells.push_back(static_cast<char>(platform.Attr(r, c)));
      }
    }
    return cells;
  }
  void OnList(const std::vector<std::string>& names) {
    for (const std::string& name : names) files.PrintList.Set(++files.PrintCount, name);
  }
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    for (int i = 1; i <= files.PrintCount; ++i) names.push_back(files.PrintList[i]);
    return names;
  }
  ScriptedPlatform platform;
  screen::Screen screen{platform};
  std::int16_t mouse_present = 0, mouse_step = 0;
  input::KeyReader keys{platform, mouse_present, mouse_step};
  FileTable files;
  std::int16_t merge_mode = 2;
  std::int16_t collect_mode = 2;
  std::string before;
};

TEST(SelectFiles, MarkedFilesAreAppendedFormattedInSortedOrder) {
  Selection s(TwentyFiles());
  s.OnList({"ZZ      .ZIP"});
  // 3rd and 17th of the sorted list; the 17th is marked first, from the end.
  s.Run("End Up Up Up Enter Home Down Down Enter Esc");
  EXPECT_EQ(s.List(), (std::vector<std::string>{"ZZ      .ZIP", Formatted(3), Formatted(17)}));
  EXPECT_EQ(s.merge_mode, 2);
  EXPECT_EQ(s.collect_mode, 2);
  EXPECT_EQ(s.Screen(), s.before);
  EXPECT_EQ(s.screen.windows.WindowDepth(), 1);
  EXPECT_EQ(s.screen.console.CurrentAttr(), kColours.BarAttr);
}

TEST(SelectFiles, OffersOnlyFilesNotYetOnTheListOverItsThreeWindows) {
  Selection s(Names{"GO.BAT", "WORD.COM", "AUTOEXEC.BAT", "A.TXT"});
  s.OnList({"AUTOEXEC.BAT", "GO      .BAT"});
  // The blank full screen under everything, the list window (rows 3-17,
  // columns 33-48) with the bar on its first entry and the help window (rows
  // 20-25, columns 13-67).
  const test_support::Picture chars = {
      "                                                                                ",
      "                                                                                ",
      "                                ╔══════════════╗                                ",
      "                                ║ A.TXT        ║                                ",
      "                                ║ WORD.COM     ║                                ",
      "                                ║              ║                                ",
      "                                ║              ║                                ",
      "                                ║              ║                                ",
      "                                ║              ║                                ",
      "                                ║              ║                                ",
      "                                ║              ║                                ",
      "                                ║              ║                                ",
      "                                ║              ║                                ",
      "                                ║              ║                                ",
      "                                ║              ║                                ",
      "                                ║              ║                                ",
      "                                ╚══════════════╝                                ",
      "                                                                                ",
      "                                                                                ",
      "            ╔═════════════════════════════════════════════════════╗             ",
      "            ║           USE THE  UP  &  DOWN  ARROWS OR           ║             ",
      "            ║    PAGE UP  &  PAGE DOWN  TO MOVE SELECTION BAR     ║             ",
      "            ║       USE  ENTER  TO SELECT OR UNSELECT FILES       ║             ",
      "            ║      USE  ESC  WHEN FINISHED MAKING SELECTIONS      ║             ",
      "            ╚═════════════════════════════════════════════════════╝             ",
  };
  // The colour scheme gives the two frames one attribute, and the help
  // window's interior and the bar another.
  static_assert(kColours.BarAttr == kColours.MenuLetterAttr);
  static_assert(kColours.PanelAttr == kColours.ListBarAttr);
  const test_support::AttrLegend legend = {
      {'.', 0x0F},                // the blank full screen
      {'f', kColours.BarAttr},    // the frames
      {'p', kColours.PanelAttr},  // the help window's interior and the bar
      {'m', kColours.MenuAttr},   // the list window's interior
  };
  const test_support::Picture attrs = {
      "................................................................................",
      "................................................................................",
      "................................ffffffffffffffff................................",
      "................................fppppppppppppppf................................",
      "................................fmmmmmmmmmmmmmmf................................",
      "................................fmmmmmmmmmmmmmmf................................",
      "................................fmmmmmmmmmmmmmmf................................",
      "................................fmmmmmmmmmmmmmmf................................",
      "................................fmmmmmmmmmmmmmmf................................",
      "................................fmmmmmmmmmmmmmmf................................",
      "................................fmmmmmmmmmmmmmmf................................",
      "................................fmmmmmmmmmmmmmmf................................",
      "................................fmmmmmmmmmmmmmmf................................",
      "................................fmmmmmmmmmmmmmmf................................",
      "................................fmmmmmmmmmmmmmmf................................",
      "................................fmmmmmmmmmmmmmmf................................",
      "................................ffffffffffffffff................................",
      "................................................................................",
      "................................................................................",
      "............fffffffffffffffffffffffffffffffffffffffffffffffffffffff.............",
      "............fpppppppppppppppppppppppppppppppppppppppppppppppppppppf.............",
      "............fpppppppppppppppppppppppppppppppppppppppppppppppppppppf.............",
      "............fpppppppppppppppppppppppppppppppppppppppppppppppppppppf.............",
      "............fpppppppppppppppppppppppppppppppppppppppppppppppppppppf.............",
      "............fffffffffffffffffffffffffffffffffffffffffffffffffffffff.............",
  };
  bool checked = false;
  s.platform.on_wait = [&](ScriptedPlatform& p) {
    if (p.waits != 1) return;
    checked = true;
    test_support::ExpectPicture(p.Chars(), chars);
    test_support::ExpectPicture(p.Attrs(legend), attrs);
  };
  s.Run("Enter Enter Esc");
  EXPECT_TRUE(checked);
  EXPECT_EQ(s.List(), (std::vector<std::string>{"AUTOEXEC.BAT", "GO      .BAT", "A       .TXT",
                                                "WORD    .COM"}));
}

TEST(SelectFiles, NothingAddedClearsBothModes) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> drive;
    std::vector<std::string> on_list;
    const char* script;
    bool windows_shown;
  } cases[] = {
      {"Esc at once", TwentyFiles(), {}, "Esc", true},
      {"marked and unmarked again", TwentyFiles(), {}, "Enter Up Enter Esc", true},
      {"every file already on the list", Names{"GO.BAT"}, {"GO      .BAT"}, "Enter Down Esc", true},
      {"a drive without files", Names{}, {"GO      .BAT"}, "", false},
      {"no diskette", std::nullopt, {}, "", false},
  };
  for (const Case& c : cases) {
    Selection s(c.drive);
    s.OnList(c.on_list);
    bool shown = false;
    s.platform.on_wait = [&](ScriptedPlatform&) { shown = true; };
    s.Run(c.script);
    EXPECT_EQ(s.List(), c.on_list) << "case: " << c.name;
    EXPECT_EQ(s.merge_mode, 0) << "case: " << c.name;
    EXPECT_EQ(s.collect_mode, 0) << "case: " << c.name;
    EXPECT_EQ(shown, c.windows_shown) << "case: " << c.name;
    EXPECT_EQ(s.Screen(), s.before) << "case: " << c.name;
    EXPECT_EQ(s.platform.StepsLeft(), 0u) << "case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::labels
