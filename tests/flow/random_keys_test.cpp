// Random key and mouse sequences through the whole program: whatever the
// user presses, the program never crashes, never leaves the screen's window
// stack deeper than its deepest screen, and ends only by its own two ends
// or by waiting for more input.
#include <gtest/gtest.h>

#include <random>

#include "flow/program.h"
#include "support/scripted_platform.h"

namespace quentaro::flow {
namespace {

using test_support::ScriptedPlatform;

// clang-format off
const char* const kSteps[] = {
    "Enter", "Esc", "Up", "Down", "Left", "Right", "Home", "End", "PgUp", "PgDn",
    "Ins", "Del", "Backspace", "CtrlEnd", "F1", "F2", "Tab", "Space",
    "Text:b", "Text:c", "Text:e", "Text:z", "Text:s", "Text:p", "Text:r", "Text:?",
    "Text:*", "Text:<", "Text:d", "Text:x", "Char:130", "Char:255", "Char:0",
    "MouseTo:12,40", "MouseTo:8,40", "MouseTo:10,45", "MouseTo:10,35", "Click:1",
    "Click:2", "Click:3",
};
// clang-format on

TEST(RandomKeys, TheProgramSurvivesAnySequence) {
  std::mt19937 random(20261222);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kSteps) - 1);
  std::vector<std::string> names;
  // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < 80; ++i) names.push_back("F" + std::to_string(i) + (i % 3 ? ".BAT" : ".TXT"));
#pragma GCC diagnostic pop
  for (int run = 0; run < 300; ++run) {
    ScriptedPlatform p;
    p.mouse_installed = run % 2 == 0;
    p.SetDrive(1, ScriptedPlatform::Files(names), 123456);
    if (run % 5 == 0) p.printer_status = 0x10;  // a printer that is off line
    std::string script;
    for (int k = 0; k < 60; ++k) script += std::string(kSteps[pick(random)]) + " ";
    p.Script(script);
    int deepest = 0;
    Program program(p);
    p.on_wait = [&](ScriptedPlatform&) {
      deepest = std::max(deepest, program.screen().windows.WindowDepth());
    };
    try {
      const int status = program.Run();
      EXPECT_TRUE(status == 0 || status == 1) << "run " << run;
    } catch (const test_support::ScriptExhausted&) {
    }
    EXPECT_LE(deepest, 5) << "run " << run << ": " << script;
  }
}

}  // namespace
}  // namespace quentaro::flow
