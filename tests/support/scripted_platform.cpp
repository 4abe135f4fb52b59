/*
 * Stands in for keyboard, mouse, screen, printer and drives, so a test can run a program from a
 * script of steps. Script queues the steps, and each WaitForInput takes one and lets Apply turn it
 * into queued keystrokes or mouse state, which TakeKeystroke and MouseRead then hand over. The
 * program draws into memory_, which Chars and Attrs turn into pictures for ExpectPicture to
 * compare. Directory searches go through dos_ to drives held in memory, which SetDrive refills.
 */
#include "support/scripted_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "dos/cp437.h"
#include "platform/key_codes.h"

namespace quentaro::test_support {

namespace {

// clang-format off
const std::map<std::string, std::uint16_t>& KeyNames() {
  using platform::key::Extended;
  using platform::key::Plain;
  namespace key = platform::key;
  // Apply looks a step up here before it tries the prefixed forms. Space needs a name because
  // Split cuts a script at blanks, so Text: cannot carry one; an ampersand has to be typed as
  // Char:38.
  static const std::map<std::string, std::uint16_t> names = {
      {"Enter", Plain(key::kEnter)},
      {"Esc", Plain(key::kEsc)},
      {"Backspace", Plain(key::kBackspace)},
      {"Tab", Plain(key::kTab)},
      {"Space", Plain(' ')},
      {"Home", Extended(key::kHome)},
      {"Up", Extended(key::kUp)},
      {"PgUp", Extended(key::kPgUp)},
      {"Left", Extended(key::kLeft)},
      {"Right", Extended(key::kRight)},
      {"End", Extended(key::kEnd)},
      {"Down", Extended(key::kDown)},
      {"PgDn", Extended(key::kPgDn)},
      {"Ins", Extended(key::kIns)},
      {"Del", Extended(key::kDel)},
      {"CtrlEnd", Extended(key::kCtrlEnd)},
      {"F1", Extended(key::kF1)},
      {"F2", Extended(key::kF2)},
      {"F3", Extended(key::kF3)},
      {"F4", Extended(key::kF4)},
      {"F5", Extended(key::kF5)},
      {"F6", Extended(key::kF6)},
      {"F7", Extended(key::kF7)},
      {"F8", Extended(key::kF8)},
      {"F9", Extended(key::kF9)},
      {"F10", Extended(key::kF10)},
      {"F11", Extended(key::kF11)},
      {"F12", Extended(key::kF12)},
      {"Unnamed", key::kUnnamed},
  };
  return names;
}
// clang-format on

std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) {
    // Empty parts are dropped, so doubled or trailing blanks in a script do not become steps.
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

}  // namespace

// NewDrive stores into memory_drives_ while dos_ is being initialized, so memory_drives_ must be
// initialized before dos_; an initializer that ran later would wipe the pointers.
ScriptedPlatform::ScriptedPlatform() : dos_(NewDrive(0), NewDrive(1)) {
  for (std::size_t i = 0; i < memory_.size(); i += 2) {
    memory_[i] = ' ';
    memory_[i + 1] = 0x07;
  }
}

// Steps are only appended here, and a malformed one throws when its turn comes in WaitForInput.
void ScriptedPlatform::Script(const std::string& steps) {
  for (auto& step : Split(steps, ' ')) script_.push_back(step);
}

// Applied at once, without a wait, so the keys are already queued when the program first looks.
void ScriptedPlatform::TypeAhead(const std::string& steps) {
  for (auto& step : Split(steps, ' ')) Apply(step);
}

void ScriptedPlatform::Apply(const std::string& step) {
  // Parts joined by & take effect left to right within a single wait: "MouseTo:5,10&Click:1" moves
  // the pointer and presses the button before the program runs again.
  for (const std::string& part : Split(step, '&')) {
    if (part == "Nothing") continue;
    if (auto it = KeyNames().find(part); it != KeyNames().end()) {
      keys_.push_back(it->second);
    } else if (part.rfind("Text:", 0) == 0) {
      // The cast keeps the high byte zero: where char is signed, byte 0x82 would otherwise be
      // queued as 0xFF82.
      for (char c : part.substr(5)) keys_.push_back(static_cast<std::uint8_t>(c));
    } else if (part.rfind("Char:", 0) == 0) {
      keys_.push_back(static_cast<std::uint16_t>(std::stoi(part.substr(5)) & 0xFF));
    } else if (part.rfind("Scan:", 0) == 0) {
      // The code goes in the high byte over a zero character: Scan:59 queues 0x3B00, while Char:59
      // queues 0x003B.
      keys_.push_back(static_cast<std::uint16_t>((std::stoi(part.substr(5)) & 0xFF) << 8));
    } else if (part.rfind("MouseTo:", 0) == 0) {
      // Row comes first, both in cells counted from 0, unlike Char and Attr, which count from 1. A
      // missing column makes at() throw.
      const auto rc = Split(part.substr(8), ',');
      mouse_row = std::stoi(rc.at(0));
      mouse_col = std::stoi(rc.at(1));
    } else if (part.rfind("Buttons:", 0) == 0) {
      mouse_buttons = static_cast<std::uint16_t>(std::stoi(part.substr(8)));
      // Buttons stay down until a later step changes them; clearing the flag also cancels the
      // release a Click not yet read would have caused.
      release_after_read = false;
    } else if (part.rfind("Click:", 0) == 0) {
      mouse_buttons = static_cast<std::uint16_t>(std::stoi(part.substr(6)));
      release_after_read = true;
    } else {
      throw std::invalid_argument("unknown script step: " + part);
    }
  }
}

void ScriptedPlatform::WaitForInput() {
  ++waits;
  // The hook runs before the script is checked, so it sees the screen as the program left it and
  // can still add steps, even after the last one.
  if (on_wait) on_wait(*this);
  // Throwing gets control back to the test from a program that would otherwise wait for ever.
  if (script_.empty()) throw ScriptExhausted();
  const std::string step = script_.front();
  script_.pop_front();
  Apply(step);
}

platform::Registers ScriptedPlatform::TakeKeystroke() {
  // With no key queued, the default registers go back at once; this call does not wait or advance
  // the script.
  platform::Registers r;
  if (!keys_.empty()) {
    r.ax = keys_.front();
    keys_.pop_front();
  }
  return r;
}

std::span<std::uint8_t, platform::kDisplayBytes> ScriptedPlatform::DisplayMemory() {
  return std::span<std::uint8_t, platform::kDisplayBytes>(memory_);
}

std::uint8_t ScriptedPlatform::Char(int row, int col) const {
  // Each cell is a character byte followed by its attribute byte, 80 cells to a row. Row 2, column
  // 3 gives 2 * (80 + 2) = 164, with its attribute at 165.
  return memory_[static_cast<std::size_t>(2 * ((row - 1) * 80 + col - 1))];
}

std::uint8_t ScriptedPlatform::Attr(int row, int col) const {
  return memory_[static_cast<std::size_t>(2 * ((row - 1) * 80 + col - 1) + 1)];
}

std::string ScriptedPlatform::Text(int row, int col_from, int col_to) const {
  std::string s;
  // col_to is included, and the bytes stay in code page 437; Chars gives UTF-8 instead.
  for (int c = col_from; c <= col_to; ++c) s.push_back(static_cast<char>(Char(row, c)));
  return s;
}

namespace {}  // namespace

Picture ScriptedPlatform::Chars(Region region) const {
  Picture rows;
  for (int r = region.row; r < region.row + region.height; ++r) {
    std::string line;
    for (int c = region.col; c < region.col + region.width; ++c) {
      // One cell may become several bytes, so a row's length in bytes is not its width in columns.
      dos::AppendUtf8(line, dos::Cp437ToUnicode(Char(r, c)));
    }
    rows.push_back(std::move(line));
  }
  return rows;
}

Picture ScriptedPlatform::Attrs(const AttrLegend& legend, Region region) const {
  Picture rows;
  for (int r = region.row; r < region.row + region.height; ++r) {
    std::string line;
    for (int c = region.col; c < region.col + region.width; ++c) {
      char shown = '?';
      // The first legend entry with this attribute wins; an attribute the legend lacks shows as a
      // question mark.
      for (const auto& [name, attr] : legend) {
        if (attr == Attr(r, c)) {
          shown = name;
          break;
        }
      }
      line.push_back(shown);
    }
    rows.push_back(std::move(line));
  }
  return rows;
}

void ExpectPicture(const Picture& actual, const Picture& expected, std::source_location where) {
  if (actual == expected) return;
  std::string message = "The screen shows (> marks a row that differs):\n";
  const std::size_t rows = std::max(actual.size(), expected.size());
  for (std::size_t i = 0; i < rows; ++i) {
    // A row missing on either side counts as different, so surplus actual rows are marked too.
    const bool same = i < actual.size() && i < expected.size() && actual[i] == expected[i];
    message += same ? "  " : "> ";
    message += i < actual.size() ? "\"" + actual[i] + "\"" : "(no row)";
    message += "\n";
  }
  message += "where the test expects:\n";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const bool same = i < actual.size() && actual[i] == expected[i];
    message += same ? "  " : "> ";
    message += "\"" + expected[i] + "\"\n";
  }
  // The failure is reported at the position in where and does not stop the test.
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << message;
}

void ScriptedPlatform::SetHardwareCursor(int row, int col) {
  cursor_row = row;
  cursor_col = col;
}

platform::Registers ScriptedPlatform::VideoBios(platform::Registers in) {
  platform::Registers out = in;
  const int function = in.ax >> 8;
  const int bl = in.bx & 0xFF;
  if (function == 0x0F) {
    // AH returns the column count and AL the mode: mode 3 gives 0x5003.
    out.ax = static_cast<std::uint16_t>((80 << 8) | video_mode);
    return out;
  }
  const bool ega_class = adapter == Adapter::kEgaColour || adapter == Adapter::kEgaMonochrome ||
                         adapter == Adapter::kVga;
  // A supported call echoes its function number in AL, so 0x1C00 comes back as 0x1C1C on a VGA.
  // Other adapters return the registers unchanged, which is how a program tells them apart.
  if (function == 0x1C && adapter == Adapter::kVga) {
    out.ax = static_cast<std::uint16_t>((in.ax & 0xFF00) | 0x1C);
  } else if (function == 0x12 && bl == 0x32 &&
             (adapter == Adapter::kMcga || adapter == Adapter::kVga)) {
    out.ax = static_cast<std::uint16_t>((in.ax & 0xFF00) | 0x12);
  } else if (function == 0x12 && bl == 0x10 && ega_class) {
    // BH 0 colour, 1 monochrome; BL memory size; CX the switch settings.
    out.bx = adapter == Adapter::kEgaMonochrome ? 0x0103 : 0x0003;
    out.cx = 0x0009;
  }
  return out;
}

platform::MouseReport ScriptedPlatform::MouseRead() {
  platform::MouseReport m;
  // Copied before the release below, so a Click is seen as pressed by exactly one read.
  m.buttons = mouse_buttons;
  if (release_after_read) {
    mouse_buttons = 0;
    release_after_read = false;
  }
  m.x_px = static_cast<std::uint16_t>(mouse_col * 8);
  m.y_px = static_cast<std::uint16_t>(mouse_row * 8);
  return m;
}

void ScriptedPlatform::MouseMoveTo(std::uint16_t x_px, std::uint16_t y_px) {
  // Division drops the part within a cell: x 83 becomes column 10, which MouseRead reports as 80.
  mouse_col = x_px / 8;
  mouse_row = y_px / 8;
}

void ScriptedPlatform::SpeakerBeep(int) {
  ++beeps;
  beep_ticks.push_back(ticks);
}

platform::PrinterStatus ScriptedPlatform::PrinterSend(std::uint8_t byte) {
  // Taken before the byte is stored, so send_status_for sees 0 for the first byte. The byte is
  // recorded whatever status is returned.
  const std::size_t index = printed.size();
  printed.push_back(byte);
  return platform::PrinterStatus{send_status_for ? send_status_for(index) : send_status};
}

platform::PrinterStatus ScriptedPlatform::PrinterGetStatus() {
  ++status_queries;
  return platform::PrinterStatus{printer_status};
}

// A drive as the test sets it: its directory and free space, or no diskette.
class ScriptedPlatform::MemoryDrive : public host::DriveSource {
 public:
  // No value means no diskette, and FreeBytes then reports nothing either; an empty vector is a
  // diskette without files.
  std::optional<std::vector<dos::DirEntry>> entries;
  std::uint64_t free_bytes = 0;

  std::optional<std::vector<dos::DirEntry>> ReadDirectory() override { return entries; }
  std::optional<std::uint64_t> FreeBytes() override {
    if (!entries) return std::nullopt;
    return free_bytes;
  }
};

std::unique_ptr<host::DriveSource> ScriptedPlatform::NewDrive(std::size_t index) {
  auto drive = std::make_unique<MemoryDrive>();
  // The caller gets ownership; this plain pointer lets SetDrive reach the drive and is valid only
  // as long as the owner keeps it.
  memory_drives_[index] = drive.get();
  return drive;
}

void ScriptedPlatform::SetDrive(int drive, std::optional<std::vector<dos::DirEntry>> entries,
                                std::uint64_t free_bytes) {
  // Drives count from 1; drive 0 wraps to a huge index and at() throws.
  MemoryDrive& memory = *memory_drives_.at(static_cast<std::size_t>(drive - 1));
  memory.entries = std::move(entries);
  memory.free_bytes = free_bytes;
}

std::vector<dos::DirEntry> ScriptedPlatform::Files(const std::vector<std::string>& names) {
  std::vector<dos::DirEntry> entries;
  for (const auto& name : names) {
    dos::DirEntry e;
    e.name = name;
    e.attribute = dos::kAttrArchive;
    entries.push_back(e);
  }
  return entries;
}

int ScriptedPlatform::FindFirst(std::string_view pattern, std::uint8_t attribute) {
  return dos_.FindFirst(pattern, attribute);
}

// Takes no pattern, so it continues from whatever search state dos_ holds.
int ScriptedPlatform::FindNext() { return dos_.FindNext(); }

std::optional<std::uint64_t> ScriptedPlatform::DiskFreeBytes(int drive) {
  return dos_.DiskFreeBytes(drive);
}

}  // namespace quentaro::test_support
