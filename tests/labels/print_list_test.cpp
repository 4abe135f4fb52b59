#include "labels/print_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_platform.h"

namespace quentaro::labels {
namespace {

using testing::ScriptedPlatform;

constexpr int kWorkingScreen = 0x1F;  // BarAttr and the console colour, colour scheme
constexpr int kCaption = 0x4E;        // PanelAttr

// The working screen as the file-type bar leaves it: rows 6-25 full of an
// old listing in another colour, the console writing in the working colour.
struct Listing {
  explicit Listing(const std::vector<std::string>& names) {
    screen.text.FillRect(6, 1, 20, 80, '#', 0x07);
    screen.console.SetColour(15, 1);
    for (const std::string& name : names) files.PrintList.Set(++files.PrintCount, name);
  }
  void Show() { ShowPrintList(screen, files, type_state, merge_mode, screen::kColourScheme); }
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    for (int i = 1; i <= files.PrintCount; ++i) names.push_back(files.PrintList[i]);
    return names;
  }
  ScriptedPlatform platform;
  screen::Screen screen{platform};
  FileTable files;
  std::array<std::int16_t, 4> type_state{};
  std::int16_t merge_mode = 0;
};

std::string Name(int i) {
  const std::string digits = std::to_string(1000 + i).substr(1);
  return "N" + digits + "    .DAT";
}

TEST(ShowPrintList, SortsByTheWholeNameWithBlanksBeforeLettersAndHighCodesLast) {
  // Collected ZIP first, then BAT, then COM, as the steps append them.
  Listing l({"B       .ZIP", "A       .ZIP", "\x90TAT    .BAT", "ABC     .BAT", "AB      .COM",
             "B       .COM"});
  l.type_state = {2, 2, 0, 2};
  l.Show();
  const std::vector<std::string> sorted = {"A       .ZIP", "AB      .COM", "ABC     .BAT",
                                           "B       .COM", "B       .ZIP", "\x90TAT    .BAT"};
  EXPECT_EQ(l.List(), sorted);
  // Five columns 14 apart from column 5, then the next row.
  EXPECT_EQ(l.platform.Text(7, 5, 16), sorted[0]);
  EXPECT_EQ(l.platform.Text(7, 19, 30), sorted[1]);
  EXPECT_EQ(l.platform.Text(7, 61, 72), sorted[4]);
  EXPECT_EQ(l.platform.Text(8, 5, 16), sorted[5]);
  EXPECT_EQ(l.platform.Attr(8, 5), kWorkingScreen);
}

TEST(ShowPrintList, ClearsAndCaptionsTheAreaOnlyOnceSomethingWasChosen) {
  struct Case {
    const char* name;
    std::array<std::int16_t, 4> type_state;
    std::int16_t merge_mode;
    bool cleared;
  } cases[] = {
      {"first listing of the drive", {0, 0, 0, 0}, 0, false},
      {"a type collected", {0, 0, 0, 2}, 0, true},
      {"a type waiting", {1, 0, 0, 0}, 0, true},
      {"a typed pattern", {0, 0, 0, 0}, 1, true},
      {"picked by hand", {0, 0, 0, 0}, 2, true},
  };
  for (const Case& c : cases) {
    Listing l({"GO      .BAT"});
    l.type_state = c.type_state;
    l.merge_mode = c.merge_mode;
    l.Show();
    EXPECT_EQ(l.platform.Text(7, 5, 16), "GO      .BAT") << "case: " << c.name;
    if (c.cleared) {
      EXPECT_EQ(l.platform.Text(6, 32, 47), " FILES TO PRINT ") << "case: " << c.name;
      EXPECT_EQ(l.platform.Attr(6, 32), kCaption) << "case: " << c.name;
      EXPECT_EQ(l.platform.Text(6, 1, 31), std::string(31, ' ')) << "case: " << c.name;
      EXPECT_EQ(l.platform.Text(7, 17, 80), std::string(64, ' ')) << "case: " << c.name;
      EXPECT_EQ(l.platform.Text(25), std::string(80, ' ')) << "case: " << c.name;
      EXPECT_EQ(l.platform.Attr(25, 80), kWorkingScreen) << "case: " << c.name;
    } else {
      EXPECT_EQ(l.platform.Text(6), std::string(80, '#')) << "case: " << c.name;
      EXPECT_EQ(l.platform.Text(7, 17, 80), std::string(64, '#')) << "case: " << c.name;
      EXPECT_EQ(l.platform.Attr(25, 80), 0x07) << "case: " << c.name;
    }
  }
}

TEST(ShowPrintList, AnEmptyListAfterAChoiceLeavesTheCaptionAlone) {
  Listing l({});
  l.merge_mode = 1;
  l.Show();
  EXPECT_EQ(l.platform.Text(6, 32, 47), " FILES TO PRINT ");
  for (int row = 7; row <= 25; ++row) EXPECT_EQ(l.platform.Text(row), std::string(80, ' ')) << row;
}

TEST(ShowPrintList, NinetyFiveNamesFillTheScreenAndFurtherOnesStayOffIt) {
  std::vector<std::string> names;
  for (int i = 1; i <= 97; ++i) names.push_back(Name(i));
  Listing l(names);
  l.type_state = {2, 0, 0, 0};
  l.Show();
  EXPECT_EQ(l.platform.Text(7, 5, 16), Name(1));
  EXPECT_EQ(l.platform.Text(25, 47, 58), Name(94));
  EXPECT_EQ(l.platform.Text(25, 61, 72), Name(95));
  EXPECT_EQ(l.platform.Text(25, 73, 80), std::string(8, ' '));
  EXPECT_EQ(l.files.PrintCount, 97);  // the label job still prints them all
  EXPECT_EQ(l.files.PrintList[97], Name(97));
  EXPECT_EQ(l.platform.Text(1), std::string(80, ' '));  // nothing came round to the top
}

}  // namespace
}  // namespace quentaro::labels
