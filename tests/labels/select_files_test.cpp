#include "labels/select_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_platform.h"

namespace quentaro::labels {
namespace {

using testing::ScriptedPlatform;

const screen::ColourScheme& kColours = screen::kColourScheme;
using Names = std::vector<std::string>;

// Twenty files in a directory order that is not sorted: F20.DAT first, down
// to F01.DAT, so sorted entry i is F(i).DAT.
std::vector<std::string> TwentyFiles() {
  std::vector<std::string> names;
  for (int i = 20; i >= 1; --i) names.push_back("F" + std::to_string(100 + i).substr(1) + ".DAT");
  return names;
}

std::string Formatted(int i) { return "F" + std::to_string(100 + i).substr(1) + "     .DAT"; }

// The selection screen called as the "SELECT" step calls it, over the
// file-type window of the main flow.
struct Selection {
  explicit Selection(std::optional<std::vector<std::string>> drive) {
    if (drive) {
      platform.SetDrive(1, ScriptedPlatform::Files(*drive));
    } else {
      platform.SetDrive(1, std::nullopt);
    }
    screen.windows.OpenWindow(2, 12, 3, 58, kColours.BarAttr, kColours.BarAttr, 2);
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
  std::vector<std::string> shown;
  s.platform.on_wait = [&](ScriptedPlatform& p) {
    if (p.waits != 1) return;
    for (int r = 4; r <= 7; ++r) shown.push_back(p.Text(r, 35, 46));
    // The blank full screen under everything.
    EXPECT_EQ(p.Text(1), std::string(80, ' '));
    EXPECT_EQ(p.Text(10, 1, 32), std::string(32, ' '));
    EXPECT_EQ(p.Attr(1, 1), 0x0F);
    EXPECT_EQ(p.Attr(18, 40), 0x0F);
    // The help window, rows 20-25, columns 13-67.
    EXPECT_EQ(p.Char(20, 13), 201);
    EXPECT_EQ(p.Char(25, 67), 188);
    EXPECT_EQ(p.Attr(20, 13), kColours.BarAttr);
    EXPECT_EQ(p.Text(21, 25, 55), "USE THE  UP  &  DOWN  ARROWS OR");
    EXPECT_EQ(p.Text(22, 18, 61), "PAGE UP  &  PAGE DOWN  TO MOVE SELECTION BAR");
    EXPECT_EQ(p.Text(23, 21, 59), "USE  ENTER  TO SELECT OR UNSELECT FILES");
    EXPECT_EQ(p.Text(24, 20, 60), "USE  ESC  WHEN FINISHED MAKING SELECTIONS");
    EXPECT_EQ(p.Attr(24, 20), kColours.PanelAttr);
    // The list window, rows 3-17, columns 33-48.
    EXPECT_EQ(p.Char(3, 33), 201);
    EXPECT_EQ(p.Char(17, 48), 188);
    EXPECT_EQ(p.Attr(3, 33), kColours.MenuLetterAttr);
    EXPECT_EQ(p.Attr(5, 40), kColours.MenuAttr);
    EXPECT_EQ(p.Attr(4, 34), kColours.ListBarAttr);
  };
  s.Run("Enter Enter Esc");
  EXPECT_EQ(shown, (std::vector<std::string>{"A.TXT       ", "WORD.COM    ", "            ",
                                             "            "}));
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
