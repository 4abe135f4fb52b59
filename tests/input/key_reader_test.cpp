/*
 * Feeds scripted keys, pointer moves and buttons to KeyReader and checks what ReadKey and InKey
 * make of them. Fixture joins a ScriptedPlatform to a reader; a test loads its script, calls the
 * reader, then compares the result or the platform's tick count and pointer position. A script has
 * to be loaded before the read that consumes it.
 */
#include "input/key_reader.h"

#include <gtest/gtest.h>

#include "support/scripted_platform.h"

namespace quentaro::input {
namespace {

using test_support::ScriptedPlatform;

struct Fixture {
  // The body runs after keys has been built on present and step, so the mouse tests rely on the
  // reader seeing values assigned later.
  explicit Fixture(bool mouse) {
    platform.mouse_installed = mouse;
    present = mouse ? -1 : 0;
    step = mouse ? 1 : 0;
  }
  ScriptedPlatform platform;
  std::int16_t present = 0;
  std::int16_t step = 0;
  KeyReader keys{platform, present, step};
};

TEST(KeyReader, KeysBecomeAsciiScanPairs) {
  struct Case {
    const char* name;
    const char* script;
    KeyPress expected;
  } cases[] = {
      {"letter", "Text:a", {97, 0}}, {"Enter has no scan code", "Enter", {13, 0}},
      {"Up", "Up", {0, 72}},         {"PgDn", "PgDn", {0, 81}},
      {"F1", "F1", {0, 59}},         {"Ctrl+End", "CtrlEnd", {0, 117}},
  };
  for (const Case& c : cases) {
    Fixture f(false);
    f.platform.Script(c.script);
    EXPECT_EQ(f.keys.ReadKey(), c.expected) << "case: " << c.name;
  }
}

TEST(KeyReader, InKeyIsEmptyWithoutAKeyAndTwoCharactersForExtendedKeys) {
  Fixture f(false);
  EXPECT_EQ(f.keys.InKey(), "");
  f.platform.TypeAhead("Del Text:x");
  // The length is given because the first character is NUL; without it the expected string would
  // be empty.
  EXPECT_EQ(f.keys.InKey(), std::string("\0\x53", 2));
  EXPECT_EQ(f.keys.InKey(), "x");
}

// Two cells from the centre is the least move that counts: row 11 gives nothing, row 12 gives scan
// code 80. A button fills the other half of the pair, hence {13, 80} for both at once.
TEST(KeyReader, MouseMovesPastTheThresholdsBecomeArrows) {
  // The reader puts the pointer at row 10, column 40 when it starts; each
  // step moves the pointer to an absolute cell.
  struct Case {
    const char* name;
    const char* script;
    KeyPress expected;
  } cases[] = {
      {"one row down is not enough", "MouseTo:11,40 MouseTo:12,40", {0, 80}},
      {"one column right is not enough", "MouseTo:10,41 MouseTo:10,42", {0, 77}},
      {"up", "MouseTo:8,40", {0, 72}},
      {"left", "MouseTo:10,38", {0, 75}},
      {"vertical wins over horizontal", "MouseTo:8,45", {0, 72}},
      {"down wins; then the button", "Buttons:1&MouseTo:12,40", {13, 80}},
      {"right button is Esc", "Buttons:2", {27, 0}},
      {"both buttons give nothing", "Buttons:3 Buttons:3&MouseTo:10,42", {0, 77}},
  };
  for (const Case& c : cases) {
    Fixture f(true);
    f.platform.Script(c.script);
    EXPECT_EQ(f.keys.ReadKey(), c.expected) << "case: " << c.name;
  }
}

TEST(KeyReader, AButtonPausesFiveTicksAndAMoveDoesNot) {
  Fixture f(true);
  f.platform.Script("Buttons:1");
  f.keys.ReadKey();
  EXPECT_EQ(f.platform.ticks, 5u);
  Fixture g(true);
  g.platform.Script("MouseTo:12,40");
  g.keys.ReadKey();
  EXPECT_EQ(g.platform.ticks, 0u);
}

TEST(KeyReader, AMouseEventComesBeforeAWaitingKeyAndEachCallRecentres) {
  Fixture f(true);
  f.platform.Script("MouseTo:8,40&Text:k");
  EXPECT_EQ(f.keys.ReadKey(), (KeyPress{0, 72}));
  EXPECT_EQ(f.platform.mouse_row, 8);
  // The pointer must be recentred before this read, or row 8 would count as a second Up ahead of
  // the k.
  EXPECT_EQ(f.keys.ReadKey(), (KeyPress{'k', 0}));
  EXPECT_EQ(f.platform.mouse_row, 10);  // moved back to the centre
}

TEST(KeyReader, WithoutAMouseThePointerIsIgnored) {
  Fixture f(false);
  f.platform.Script("MouseTo:20,70&Buttons:1 Text:z");
  EXPECT_EQ(f.keys.ReadKey(), (KeyPress{'z', 0}));
}

}  // namespace
}  // namespace quentaro::input
