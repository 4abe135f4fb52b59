/*
 * Builds a print list over a screen full of an old listing, runs ShowPrintList and compares the
 * display with pictures of characters and colours. Listing holds the state that the function
 * takes; a test sets the type states and the merge mode before calling Show, since they decide
 * whether the area is first cleared and captioned. The names are sorted in the table itself, so
 * List reads back the new order, and they appear five to a row from row 7. The cases cover the
 * sort order, the clearing, an empty list and one longer than the screen.
 */
#include "labels/print_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_platform.h"

namespace quentaro::labels {
namespace {

using test_support::ScriptedPlatform;

// Foreground 15 on background 1 makes 1 * 16 + 15 = 31, or 0x1F, so this matches the colour that
// Listing gives the console.
constexpr int kWorkingScreen = 0x1F;  // BarAttr and the console colour, colour scheme
constexpr int kCaption = 0x4E;        // PanelAttr

// The working area under the file-type bar.
constexpr test_support::Region kWorkingArea{.row = 6, .height = 20};
// The three colours differ, so a picture of them tells cells left over from the old listing, cells
// written or cleared, and the caption apart even where the characters are blanks.
const test_support::AttrLegend kLegend = {
    {'.', 0x07},            // the old listing
    {'w', kWorkingScreen},  // the working screen
    {'C', kCaption},        // the caption
};

// The working screen as the file-type bar leaves it: rows 6-25 full of an
// old listing in another colour, the console writing in the working colour.
struct Listing {
  explicit Listing(const std::vector<std::string>& names) {
    screen.text.FillRect(6, 1, 20, 80, '#', 0x07);
    // Names are expected in the colour the console has, so it is set before Show; they come out in
    // it even where the area was not cleared.
    screen.console.SetColour(15, 1);
    // PrintCount is raised before it is used as the index, so the first name goes to entry 1 and
    // the count ends equal to the number of names.
    for (const std::string& name : names) files.PrintList.Set(++files.PrintCount, name);
  }
  void Show() { ShowPrintList(screen, files, type_state, merge_mode, screen::kColourScheme); }
  // Reads entries 1 to PrintCount in their present order, which after Show is the sorted one.
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    for (int i = 1; i <= files.PrintCount; ++i) names.push_back(files.PrintList[i]);
    return names;
  }
  ScriptedPlatform platform;
  screen::Screen screen{platform};
  FileTable files;
  // Zeros in these and in merge_mode mean that nothing was chosen yet, the state in which the old
  // screen is kept; a test that wants the cleared screen has to set one of them.
  std::array<std::int16_t, 4> type_state{};
  std::int16_t merge_mode = 0;
};

// Adding 1000 and dropping the first digit pads to three digits: 7 gives 1007, then 007. The
// padding makes name order equal number order; without it N10 would sort before N2 and the list
// would not stay as it was built.
std::string Name(int i) {
  const std::string digits = std::to_string(1000 + i).substr(1);
  return "N" + digits + "    .DAT";
}

// Names compare as 12 characters, blanks and extension included. A blank (0x20) is below the
// letters, so A comes before AB and AB before ABC; the two names B are equal up to the extension,
// which then puts COM before ZIP. Code 0x90 is above the letters and sorts last, which needs codes
// compared as unsigned: taken as a signed byte it would be negative and come first.
TEST(ShowPrintList, SortsByTheWholeNameWithBlanksBeforeLettersAndHighCodesLast) {
  // Collected ZIP first, then BAT, then COM, as the steps append them.
  Listing l({"B       .ZIP", "A       .ZIP", "\x90TAT    .BAT", "ABC     .BAT", "AB      .COM",
             "B       .COM"});
  // A 2 stands for a type already collected, which also makes Show clear the area first; the zero
  // in the third place is a type not chosen.
  l.type_state = {2, 2, 0, 2};
  l.Show();
  const std::vector<std::string> sorted = {"A       .ZIP", "AB      .COM", "ABC     .BAT",
                                           "B       .COM", "B       .ZIP", "\x90TAT    .BAT"};
  EXPECT_EQ(l.List(), sorted);
  // Five columns 14 apart from column 5, then the next row.
  const test_support::Region rows_6_to_9{.row = 6, .height = 4};
  // Name n stands in row 7 + (n - 1) / 5, at column 5 + 14 * ((n - 1) mod 5). The fifth is thus at
  // column 61 of row 7, and the sixth starts row 8 at column 5. Code 0x90 appears as É in the
  // display's character set.
  const test_support::Picture chars = {
      "                                FILES TO PRINT                                  ",
      "    A       .ZIP  AB      .COM  ABC     .BAT  B       .COM  B       .ZIP        ",
      "    ÉTAT    .BAT                                                                ",
      "                                                                                ",
  };
  // The caption's colour covers the blanks beside its text as well. Names share the working colour
  // with the cleared ground, so the name rows show a single colour.
  const test_support::Picture attrs = {
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
  };
  test_support::ExpectPicture(l.platform.Chars(rows_6_to_9), chars);
  test_support::ExpectPicture(l.platform.Attrs(kLegend, rows_6_to_9), attrs);
}

// One nonzero value among the type states or in merge_mode is enough to clear; the cases try 1 and
// 2 in both, and the first and the last of the type states. With everything 0 the listing on the
// screen must stay, and the name goes on top of it.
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
  // One name is enough to show the clearing: row 6 takes the caption, row 7 the name, and the 18
  // rows below must be blank down to row 25.
  const test_support::Picture cleared_chars = {
      "                                FILES TO PRINT                                  ",
      "    GO      .BAT                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
  };
  // Blanks alone would not prove the clearing, as they could still carry the old colour 0x07; here
  // the ground must have the console's colour.
  const test_support::Picture cleared_attrs = {
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwCCCCCCCCCCCCCCCCwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
  };
  // Without a clear there is no caption, yet the name keeps its place in row 7, column 5. Its 12
  // cells replace the filler, the padding blanks between GO and .BAT included.
  const test_support::Picture kept_chars = {
      "################################################################################",
      "####GO      .BAT################################################################",
      "################################################################################",
      "################################################################################",
      "################################################################################",
      "################################################################################",
      "################################################################################",
      "################################################################################",
      "################################################################################",
      "################################################################################",
      "################################################################################",
      "################################################################################",
      "################################################################################",
      "################################################################################",
      "################################################################################",
      "################################################################################",
      "################################################################################",
      "################################################################################",
      "################################################################################",
      "################################################################################",
  };
  // Twelve cells change to the working colour and the rest keep 0x07, which shows that writing a
  // name touches nothing beyond its own width.
  const test_support::Picture kept_attrs = {
      "................................................................................",
      "....wwwwwwwwwwww................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
      "................................................................................",
  };
  for (const Case& c : cases) {
    // ExpectPicture is given no case label, so the trace adds the case's name to its failures.
    SCOPED_TRACE(c.name);
    // A fresh screen for each case, since a clear would wipe the filler that a kept screen is
    // checked for.
    Listing l({"GO      .BAT"});
    l.type_state = c.type_state;
    l.merge_mode = c.merge_mode;
    l.Show();
    if (c.cleared) {
      test_support::ExpectPicture(l.platform.Chars(kWorkingArea), cleared_chars);
      test_support::ExpectPicture(l.platform.Attrs(kLegend, kWorkingArea), cleared_attrs);
    } else {
      test_support::ExpectPicture(l.platform.Chars(kWorkingArea), kept_chars);
      test_support::ExpectPicture(l.platform.Attrs(kLegend, kWorkingArea), kept_attrs);
    }
  }
}

TEST(ShowPrintList, AnEmptyListAfterAChoiceLeavesTheCaptionAlone) {
  Listing l({});
  // The choice alone decides on the clearing: the caption is due although the list has no entries.
  l.merge_mode = 1;
  l.Show();
  const test_support::Picture chars = {
      "                                FILES TO PRINT                                  ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
  };
  // Blank rows here mean that the filler was cleared and that a count of 0 wrote no name.
  test_support::ExpectPicture(l.platform.Chars(kWorkingArea), chars);
}

TEST(ShowPrintList, NinetyFiveNamesFillTheScreenAndFurtherOnesStayOffIt) {
  std::vector<std::string> names;
  // Two more than fit: rows 7 to 25 are 19 rows of 5 names, 95 in all. The names are made in
  // sorted order, so the sort leaves them where they are and entry 97 is still the last.
  for (int i = 1; i <= 97; ++i) names.push_back(Name(i));
  Listing l(names);
  l.type_state = {2, 0, 0, 0};
  l.Show();
  // Nothing comes round to the top.
  const test_support::Picture chars = {
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                                                                ",
      "                                FILES TO PRINT                                  ",
      "    N001    .DAT  N002    .DAT  N003    .DAT  N004    .DAT  N005    .DAT        ",
      "    N006    .DAT  N007    .DAT  N008    .DAT  N009    .DAT  N010    .DAT        ",
      "    N011    .DAT  N012    .DAT  N013    .DAT  N014    .DAT  N015    .DAT        ",
      "    N016    .DAT  N017    .DAT  N018    .DAT  N019    .DAT  N020    .DAT        ",
      "    N021    .DAT  N022    .DAT  N023    .DAT  N024    .DAT  N025    .DAT        ",
      "    N026    .DAT  N027    .DAT  N028    .DAT  N029    .DAT  N030    .DAT        ",
      "    N031    .DAT  N032    .DAT  N033    .DAT  N034    .DAT  N035    .DAT        ",
      "    N036    .DAT  N037    .DAT  N038    .DAT  N039    .DAT  N040    .DAT        ",
      "    N041    .DAT  N042    .DAT  N043    .DAT  N044    .DAT  N045    .DAT        ",
      "    N046    .DAT  N047    .DAT  N048    .DAT  N049    .DAT  N050    .DAT        ",
      "    N051    .DAT  N052    .DAT  N053    .DAT  N054    .DAT  N055    .DAT        ",
      "    N056    .DAT  N057    .DAT  N058    .DAT  N059    .DAT  N060    .DAT        ",
      "    N061    .DAT  N062    .DAT  N063    .DAT  N064    .DAT  N065    .DAT        ",
      "    N066    .DAT  N067    .DAT  N068    .DAT  N069    .DAT  N070    .DAT        ",
      "    N071    .DAT  N072    .DAT  N073    .DAT  N074    .DAT  N075    .DAT        ",
      "    N076    .DAT  N077    .DAT  N078    .DAT  N079    .DAT  N080    .DAT        ",
      "    N081    .DAT  N082    .DAT  N083    .DAT  N084    .DAT  N085    .DAT        ",
      "    N086    .DAT  N087    .DAT  N088    .DAT  N089    .DAT  N090    .DAT        ",
      "    N091    .DAT  N092    .DAT  N093    .DAT  N094    .DAT  N095    .DAT        ",
  };
  // The whole screen is compared, not just the working area. Name 95 falls in row 7 + 94 / 5 = 25,
  // column 5 + 14 * 4 = 61, and name 96 would need a row 26. The helper puts nothing in rows 1 to
  // 5, so a name that wrapped to the top, or a screen that scrolled, would show.
  test_support::ExpectPicture(l.platform.Chars(), chars);
  EXPECT_EQ(l.files.PrintCount, 97);  // the label job still prints them all
  EXPECT_EQ(l.files.PrintList[97], Name(97));
}

}  // namespace
}  // namespace quentaro::labels
