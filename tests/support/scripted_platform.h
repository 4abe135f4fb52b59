// The scripted platform: the machine as a test chooses it. Keys and mouse
// events come from a script, one step at every wait for input; the screen is
// an array the test reads; printer bytes are captured and its status chosen;
// the video BIOS answers like a chosen adapter; drives are in-memory lists
// searched by the real DOS drive code;
// the clock is virtual, so beeps and pauses cost no real time.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/drives/dos_drives.h"
#include "host/drives/drive_source.h"
#include "platform/platform.h"

namespace quentaro::test_support {

// Thrown by WaitForInput when the program waits for input and the script has
// nothing left: the test then inspects what the program left behind.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("key script exhausted") {}
};

// A rectangle of the screen, 1-based like the window stack's: rows row to
// row + height - 1, columns col to col + width - 1. The default is the
// whole screen.
struct Region {
  int row = 1;
  int col = 1;
  int height = 25;
  int width = 80;
};

// A picture of a region: one string a row, left to right.
using Picture = std::vector<std::string>;

// Names attributes for an attribute picture: each pair is the character a
// cell of that attribute shows as.
using AttrLegend = std::vector<std::pair<char, std::uint8_t>>;

// Fails the test when the pictures differ, showing both in full with the
// rows that differ marked, at the caller's line. Loops over cases name the
// case with SCOPED_TRACE.
void ExpectPicture(const Picture& actual, const Picture& expected,
                   std::source_location where = std::source_location::current());

// The display adapters the display test can meet.
enum class Adapter { kMonochrome, kCga, kEgaColour, kEgaMonochrome, kMcga, kVga };

class ScriptedPlatform : public platform::Platform {
 public:
  ScriptedPlatform();

  // --- Script -------------------------------------------------------------
  // Appends steps, separated by blanks. Each step is applied at one wait for
  // input; "A&B" applies A and B at the same wait. Steps:
  //   Enter Esc Backspace Tab Space Home End Up Down Left Right PgUp PgDn
  //   Ins Del CtrlEnd F1..F12     the keys of the same name
  //   Unnamed                     a key the terminal sends that no PC key matches
  //   Text:abc                    the characters a, b, c as keys
  //   Char:130                    the character code 130 as a key
  //   Scan:59                     an extended key (ascii 0) with that code
  //   MouseTo:row,col             the pointer to a cell (0-based, as the driver counts)
  //   Buttons:n                   the button state (1 left, 2 right, 3 both, 0 none), held
  //   Click:n                     buttons n pressed until the mouse is read once, then released
  //   Nothing                     a wait at which nothing happens
  void Script(const std::string& steps);
  // Queues keys at once, as typed before the program looks.
  void TypeAhead(const std::string& steps);
  std::size_t StepsLeft() const { return script_.size(); }

  // Called at every wait for input, before the next step is applied.
  std::function<void(ScriptedPlatform&)> on_wait;
  int waits = 0;

  // --- Screen ---------------------------------------------------------------
  std::uint8_t Char(int row, int col) const;
  std::uint8_t Attr(int row, int col) const;
  // Columns from..to of a row as text (code page 437 bytes).
  std::string Text(int row, int col_from = 1, int col_to = 80) const;
  // The characters of a region, each byte shown as its code page 437 glyph
  // (UTF-8; code 0 as a blank).
  Picture Chars(Region region = {}) const;
  // The attributes of a region, one character a cell: the legend's character
  // for the cell's attribute (the first pair that names it), '?' for an
  // attribute the legend does not name.
  Picture Attrs(const AttrLegend& legend, Region region = {}) const;
  int cursor_row = 1;
  int cursor_col = 1;
  bool cursor_visible = true;
  std::uint8_t video_mode = 3;
  Adapter adapter = Adapter::kVga;

  // --- Mouse ------------------------------------------------------------------
  bool mouse_installed = false;
  int mouse_row = 10;  // cell, 0-based
  int mouse_col = 40;
  std::uint16_t mouse_buttons = 0;
  bool release_after_read = false;

  // --- Clock and speaker --------------------------------------------------------
  std::uint32_t ticks = 0;
  int beeps = 0;
  // The tick count at each beep, to check the pause after it.
  std::vector<std::uint32_t> beep_ticks;

  // --- Printer ----------------------------------------------------------------
  std::vector<std::uint8_t> printed;
  // Answered by the status query.
  std::uint8_t printer_status = platform::PrinterStatus::kReady;
  // The names a label of the printer's layout takes; nothing: the ESC/P label's.
  std::optional<int> names_per_label;
  // Answered after each byte sent; chosen per byte index when set.
  std::uint8_t send_status = platform::PrinterStatus::kReady;
  std::function<std::uint8_t(std::size_t byte_index)> send_status_for;
  int status_queries = 0;

  // --- Drives -----------------------------------------------------------------
  // Drive 1 (A:) or 2 (B:) holds these entries; nullopt is a drive without a
  // diskette.
  void SetDrive(int drive, std::optional<std::vector<dos::DirEntry>> entries,
                std::uint64_t free_bytes = 0);
  // Ordinary files with these names, in this order.
  static std::vector<dos::DirEntry> Files(const std::vector<std::string>& names);

  std::optional<platform::Ending> ended;

  // --- Platform -----------------------------------------------------------------
  std::span<std::uint8_t, platform::kDisplayBytes> DisplayMemory() override;
  std::uint8_t BiosVideoMode() override { return video_mode; }
  std::uint8_t BiosColumns() override { return 80; }
  void SetHardwareCursor(int row, int col) override;
  void SetCursorVisible(bool visible) override { cursor_visible = visible; }
  platform::Registers VideoBios(platform::Registers in) override;
  bool KeystrokeWaiting() override { return !keys_.empty(); }
  platform::Registers TakeKeystroke() override;
  void WaitForInput() override;
  std::uint16_t MouseReset() override { return mouse_installed ? 0xFFFF : 0; }
  platform::MouseReport MouseRead() override;
  void MouseMoveTo(std::uint16_t x_px, std::uint16_t y_px) override;
  std::uint32_t TimerTicks() override { return ticks; }
  void WaitForTick() override { ++ticks; }
  void SpeakerBeep(int tone_hz) override;
  platform::PrinterStatus PrinterSend(std::uint8_t byte) override;
  platform::PrinterStatus PrinterGetStatus() override;
  std::optional<int> PrinterNamesPerLabel() const override { return names_per_label; }
  int FindFirst(std::string_view pattern, std::uint8_t attribute) override;
  int FindNext() override;
  const dos::SearchRecord& DiskTransferArea() override { return dos_.DiskTransferArea(); }
  std::optional<std::uint64_t> DiskFreeBytes(int drive) override;
  void Shutdown(platform::Ending ending) override { ended = ending; }

 private:
  class MemoryDrive;
  std::unique_ptr<host::DriveSource> NewDrive(std::size_t index);
  void Apply(const std::string& step);

  std::array<std::uint8_t, platform::kDisplayBytes> memory_{};
  std::deque<std::string> script_;
  std::deque<std::uint16_t> keys_;  // AX values: scan << 8 | ascii
  // Drives A: and B:, owned by dos_.
  std::array<MemoryDrive*, 2> memory_drives_{};
  host::DosDrives dos_;
};

}  // namespace quentaro::test_support
