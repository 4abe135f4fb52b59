// What the label job tests share: the program state the job works on, over
// the scripted platform, and the byte stream a job must send, built here
// from the label layout (command by command, in hex) and not by the code
// under test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "input/key_reader.h"
#include "labels/label_job.h"
#include "labels/label_windows.h"
#include "screen/colour_scheme.h"
#include "screen/window_stack.h"
#include "support/scripted_platform.h"

namespace quentaro::labels {

inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (const int b : bytes) s += static_cast<char>(b);
  return s;
}

// Rows 1-6 of the layout: initialise, 1/8 in, 12 lines, margins 2 and 65,
// double-strike.
inline const std::string kExpectSetUp = Bytes(
    {0x1B, 0x40, 0x1B, 0x30, 0x1B, 0x43, 0x0C, 0x1B, 0x6C, 0x02, 0x1B, 0x51, 0x41, 0x1B, 0x47});
// Rows 8-9 and 11-15 around the label name.
inline const std::string kExpectNameOn = Bytes({0x1B, 0x57, 0x31, 0x1B, 0x4D});
inline const std::string kExpectNameOff =
    Bytes({0x1B, 0x57, 0x30, 0x1B, 0x48, 0x1B, 0x0F, 0x1B, 0x53, 0x31, 0x1B, 0x41, 0x06});
inline const std::string kExpectRule = std::string(68, '\x2D') + "\r\n";
inline const std::string kExpectTabs = Bytes({0x1B, 0x44, 0x0E, 0x1C, 0x2A, 0x38, 0x00});

// The 12-character form of name i: "FILE0001.PRN" style, all different.
inline std::string TestName(int i) {
  std::string digits = std::to_string(i);
  // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  return "F" + std::string(7 - digits.size(), '0') + digits + ".PRN";
#pragma GCC diagnostic pop
}

// The whole stream of a job over names, label name (15 characters) and free
// bytes, as the layout prescribes it.
inline std::string ExpectedJob(const std::vector<std::string>& names, const std::string& label15,
                               std::uint64_t free_bytes) {
  const int count = static_cast<int>(names.size());
  const int labels = count == 0 ? 1 : (count + 64) / 65;
  std::string s;
  for (int l = 0; l < labels; ++l) {
    s += kExpectSetUp;
    if (l > 0) s += "PAGE " + std::to_string(l + 1) + " 0F ";
    s += kExpectNameOn + label15 + kExpectNameOff;
    if (l == 0) s += "    FREE : " + std::to_string(free_bytes) + " ";
    s += "\r\n" + kExpectRule + kExpectTabs;
    for (int r = l * 65; r < std::min(count, l * 65 + 65); r += 5) {
      for (int i = 0; i < 5; ++i) {
        if (i > 0) s += '\t';
        if (r + i < count) s += names[static_cast<std::size_t>(r + i)];
      }
      s += "\r\n";
    }
    s += l + 1 < labels ? "\r\n\r\n\r\n" : "\f";
  }
  return s;
}

// The program state the label job is given, with every name it prints.
class LabelJobTest : public ::testing::Test {
 protected:
  // PrintList(1..count) holds TestName(1..count).
  std::vector<std::string> SetNames(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
      names.push_back(TestName(i));
      files.PrintList.Set(i, names.back());
    }
    files.PrintCount = static_cast<std::int16_t>(count);
    return names;
  }
  std::string Printed() const {
    return std::string(platform.printed.begin(), platform.printed.end());
  }
  // Opens the window the label-name step leaves open while printing.
  void OpenLabelNameWindow() { screen.windows.OpenWindow(LabelNameWindow(colours)); }

  test_support::ScriptedPlatform platform;
  screen::Screen screen{platform};
  std::int16_t mouse_present = 0;
  std::int16_t mouse_step = 0;
  input::KeyReader keys{platform, mouse_present, mouse_step};
  FileTable files;
  std::string disk_label = "TEST DISK      ";
  std::string drive_spec = "A:";
  std::int16_t menu_choice = 0;
  dos::StringTable answers{0, 10, dos::ErrorPlace::kAnswerItemsStore};
  screen::ColourScheme colours = screen::kColourScheme;
  input::MenuLink link;
  std::int16_t edit_exit_code = 0;
  LabelJobVariables label;
  LabelJobState state{files,   disk_label, drive_spec,     menu_choice, answers,
                      colours, link,       edit_exit_code, label};
};

}  // namespace quentaro::labels
