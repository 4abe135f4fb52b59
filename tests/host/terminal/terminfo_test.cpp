#include "host/terminal/private/terminfo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quentaro::host {
namespace {

// Each capability is read by its kind from the real entries (Debian's
// ncurses-base and ncurses-term): a string with its padding taken out, a
// number or -1, a flag; a capability the entry lacks reads as absent. (Lines
// and cols are left out: setupterm puts the size of the window it finds
// there.)
TEST(TerminfoTest, EntriesReadEachCapabilityByItsKind) {
  struct Case {
    const char* name;
    const char* term;
    Cap cap;
    std::string text;  // for a string capability
    int number = 0;    // for a number or a flag (1 set, 0 not)
  };
  const Case cases[] = {
      {"xterm cup", "xterm-256color", Cap::kCup, "\033[%i%p1%d;%p2%dH"},
      {"vt100 cup, its padding out", "vt100", Cap::kCup, "\033[%i%p1%d;%p2%dH"},
      {"vt100 sgr0, its padding out", "vt100", Cap::kSgr0, "\033[m\017"},
      {"tmux smacs", "tmux-256color", Cap::kSmacs, "\016"},
      {"an extended name", "xterm-256color", Cap::kKmous, "\033[<"},
      {"tmux has no ech", "tmux-256color", Cap::kEch, ""},
      {"vt100 has no colours", "vt100", Cap::kSetaf, ""},
      {"linux has no alternate screen", "linux", Cap::kSmcup, ""},
      {"xterm colours", "xterm-256color", Cap::kColors, "", 256},
      {"xterm pairs", "xterm-256color", Cap::kPairs, "", 0x10000},
      {"screen colours", "screen", Cap::kColors, "", 8},
      {"vt100 colours absent", "vt100", Cap::kColors, "", -1},
      {"xterm am", "xterm-256color", Cap::kAm, "", 1},
      {"linux xenl", "linux", Cap::kXenl, "", 1},
  };
  for (const Case& c : cases) {
    const std::optional<TerminfoDescription> d = LoadTerminfo(c.term);
    ASSERT_TRUE(d.has_value()) << "case: " << c.name;
    switch (CapabilityOf(c.cap).kind) {
      case CapKind::kString:
        EXPECT_EQ(d->str(c.cap), c.text) << "case: " << c.name;
        break;
      case CapKind::kNumber:
        EXPECT_EQ(d->number(c.cap), c.number) << "case: " << c.name;
        break;
      case CapKind::kFlag:
        EXPECT_EQ(d->flag(c.cap), c.number == 1) << "case: " << c.name;
        break;
    }
  }
}

// A terminal type looked up on its own leaves the current terminal as it
// was, also when terminfo does not know it; tigetstr's two ways of saying
// "none" (nullptr, and -1 for a name of another kind) both read as nothing.
TEST(TerminfoTest, LookingUpATerminalLeavesTheCurrentOne) {
  const bool found = WithTerminalType("vt100", [] {
    EXPECT_TRUE(LoadTerminfo("xterm-256color").has_value());
    EXPECT_FALSE(LoadTerminfo("no-such-terminal-quentaro").has_value());
    ASSERT_NE(TerminfoString("cup"), nullptr);
    EXPECT_EQ(std::string(TerminfoString("cup")), "\033[%i%p1%d;%p2%dH$<5>");
    EXPECT_EQ(TerminfoString("kmous"), nullptr) << "absent";
    EXPECT_EQ(TerminfoString("cols"), nullptr) << "a number, no string";
  });
  EXPECT_TRUE(found);
  EXPECT_FALSE(WithTerminalType("no-such-terminal-quentaro", [] { ADD_FAILURE() << "ran"; }));
}

TEST(TerminfoTest, PaddingIsTakenOutAndNothingElse) {
  struct Case {
    const char* name;
    std::string capability;
    std::string expected;
  };
  const Case cases[] = {
      {"a delay", "\033[K$<3>", "\033[K"}, {"proportional and mandatory", "a$<2.5*/>b", "ab"},
      {"two delays", "$<1>x$<20>", "x"},   {"no digits", "$<>", "$<>"},
      {"not closed", "x$<5", "x$<5"},      {"another character", "$<5x>", "$<5x>"},
      {"a dollar alone", "$5", "$5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithoutPadding(c.capability), c.expected) << "case: " << c.name;
  }
}

// A table filled by hand expands its parameters as a loaded one does, and
// an absent capability expands to nothing.
TEST(TerminfoTest, HandFilledCapabilitiesExpand) {
  TerminfoDescription d;
  d.Set(Cap::kCup, "\033[%i%p1%d;%p2%dH$<5>").Set(Cap::kColors, 8).Set(Cap::kAm, 1);
  EXPECT_EQ(d.str(Cap::kCup), "\033[%i%p1%d;%p2%dH");
  EXPECT_EQ(d.Expand(Cap::kCup, 2, 4), "\033[3;5H");
  EXPECT_EQ(d.Expand(Cap::kCsr, 0, 24), "");
  EXPECT_FALSE(d.has(Cap::kCsr));
  EXPECT_EQ(d.number(Cap::kColors), 8);
  EXPECT_EQ(d.number(Cap::kPairs), -1);
  EXPECT_TRUE(d.flag(Cap::kAm));
  EXPECT_FALSE(d.flag(Cap::kXenl));
}

}  // namespace
}  // namespace quentaro::host
