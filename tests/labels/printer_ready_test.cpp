// The printer-ready test and the prompt before a label.
#include "labels/printer_ready.h"

#include <gtest/gtest.h>

#include "screen/colour_scheme.h"
#include "support/scripted_platform.h"

namespace quentaro::labels {
namespace {

TEST(PrinterReady, OnlyExactly90hIsReady) {
  struct Case {
    const char* name;
    std::uint8_t status;
    bool ready;
  };
  // clang-format off
  const Case cases[] = {
      {"not busy, selected",      0x90, true},
      {"acknowledge too",         0xD0, false},
      {"busy",                    0x10, false},
      {"off line",                0x80, false},
      {"paper out",               0xB0, false},
      {"time-out bit",            0x91, false},
      {"nothing",                 0x00, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    test_support::ScriptedPlatform platform;
    platform.printer_status = c.status;
    EXPECT_EQ(PrinterReady(platform, 1), c.ready) << "case: " << c.name;
  }
}

class WaitForPrinterTest : public ::testing::Test {
 protected:
  test_support::ScriptedPlatform platform;
  screen::Screen screen{platform};
  std::int16_t mouse_present = 0;
  std::int16_t mouse_step = 0;
  input::KeyReader keys{platform, mouse_present, mouse_step};
  const int panel = screen::kColourScheme.PanelAttr;
};

TEST_F(WaitForPrinterTest, AReadyPrinterReturnsAtOnceWithoutSoundOrWindow) {
  WaitForPrinter(screen, keys, panel);
  EXPECT_EQ(platform.beeps, 0);
  EXPECT_EQ(platform.waits, 0);
  EXPECT_EQ(screen.windows.WindowDepth(), 0);
}

TEST_F(WaitForPrinterTest, ThePromptStaysUntilCAndGivesBackTheScreen) {
  platform.printer_status = 0x10;
  const std::string row12 = platform.Text(12);
  // Made ready while the prompt shows: nothing happens until c.
  platform.Script("Text:x Enter Esc Text:c");
  // The prompt's window and a cell round it.
  const test_support::Region around{.row = 9, .col = 24, .height = 7, .width = 32};
  // clang-format off
  const test_support::Picture chars = {
      "                                ",
      " ╔════════════════════════════╗ ",
      " ║    PLEASE CHECK PRINTER    ║ ",
      " ║                            ║ ",
      " ║  TYPE  ( C )  TO CONTINUE  ║ ",
      " ╚════════════════════════════╝ ",
      "                                ",
  };
  const test_support::Picture attrs = {
      "................................",
      ".pppppppppppppppppppppppppppppp.",
      ".pppppppppppppppppppppppppppppp.",
      ".pppppppppppppppppppppppppppppp.",
      ".pppppppppppppppppppppppppppppp.",
      ".pppppppppppppppppppppppppppppp.",
      "................................",
  };
  // clang-format on
  platform.on_wait = [&](test_support::ScriptedPlatform& p) {
    p.printer_status = 0x90;
    test_support::ExpectPicture(p.Chars(around), chars);
    test_support::ExpectPicture(
        p.Attrs({{'.', 0x07}, {'p', static_cast<std::uint8_t>(panel)}}, around), attrs);
    EXPECT_EQ(screen.windows.WindowDepth(), 1);
  };
  WaitForPrinter(screen, keys, panel);
  EXPECT_EQ(platform.StepsLeft(), 0u) << "only c ends the prompt";
  EXPECT_EQ(platform.beeps, 1);
  EXPECT_EQ(screen.windows.WindowDepth(), 0);
  EXPECT_EQ(platform.Text(12), row12);
}

}  // namespace
}  // namespace quentaro::labels
