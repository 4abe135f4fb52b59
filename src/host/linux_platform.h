// The platform on Linux: the screen and keyboard are a real terminal
// (host/terminal, kept private behind a pointer), the drives folders, disk images or floppy
// devices, printer 0 a file, device, queue or document, the timer the monotonic clock.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/drives/dos_drives.h"
#include "host/printers/printer_target.h"
#include "host/terminal/terminal_options.h"
#include "platform/platform.h"

namespace quentaro::host {

class Terminal;

struct LinuxPlatformOptions {
  std::optional<std::string> drive_a;  // SOURCE paths; nothing: an empty drive
  std::optional<std::string> drive_b;
  std::unique_ptr<PrinterTarget> printer;
  // The names a label of the printer's layout takes, where it lays labels
  // out itself (Platform::PrinterNamesPerLabel).
  std::optional<int> names_per_label;
  TerminalOptions terminal;
  // Work done ahead of need, once, while the program waits for the user:
  // at the first wait for input after the user's first keystroke, when no
  // input is waiting. The screen the program starts on is left alone, as
  // light as a run that never needs the work.
  std::function<void()> idle_work;
};

class LinuxPlatform : public platform::Platform {
 public:
  explicit LinuxPlatform(LinuxPlatformOptions options);
  ~LinuxPlatform() override;

  // Takes the terminal; call once before the program runs. False when the
  // terminal cannot be used.
  bool Start();
  // Gives the terminal back (also done by Shutdown and the destructor).
  void RestoreTerminal();

  std::span<std::uint8_t, platform::kDisplayBytes> DisplayMemory() override;
  std::uint8_t BiosVideoMode() override;
  std::uint8_t BiosColumns() override { return platform::kScreenColumns; }
  void SetHardwareCursor(int row, int col) override;
  void SetCursorVisible(bool visible) override { cursor_visible_ = visible; }
  platform::Registers VideoBios(platform::Registers in) override;
  bool KeystrokeWaiting() override;
  platform::Registers TakeKeystroke() override;
  void WaitForInput() override;
  std::uint16_t MouseReset() override;
  platform::MouseReport MouseRead() override;
  void MouseMoveTo(std::uint16_t x_px, std::uint16_t y_px) override;
  std::uint32_t TimerTicks() override;
  void WaitForTick() override;
  void SpeakerBeep(int tone_hz) override;
  platform::PrinterStatus PrinterSend(std::uint8_t byte) override;
  platform::PrinterRun PrinterSendBytes(std::span<const std::uint8_t> bytes) override;
  platform::PrinterStatus PrinterGetStatus() override;
  std::optional<int> PrinterNamesPerLabel() const override { return names_per_label_; }
  int FindFirst(std::string_view pattern, std::uint8_t attribute) override;
  int FindNext() override;
  const dos::SearchRecord& DiskTransferArea() override;
  std::optional<std::uint64_t> DiskFreeBytes(int drive) override;
  void Shutdown(platform::Ending ending) override;

  // For the end of the run: "drive A: PATH: why" for each drive whose last
  // read found no readable diskette for a reason its source could tell.
  std::vector<std::string> DriveProblems() const;

 private:
  void Present();
  // Ends the process when SIGINT, SIGQUIT, SIGTERM or SIGHUP arrived.
  void CheckSignals();

  std::unique_ptr<Terminal> terminal_;
  std::function<void()> idle_work_;
  bool keystroke_taken_ = false;
  DosDrives drives_;
  std::array<std::optional<std::string>, 2> drive_paths_;
  std::unique_ptr<PrinterTarget> printer_;
  std::optional<int> names_per_label_;
  std::array<std::uint8_t, platform::kDisplayBytes> memory_{};
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  bool cursor_visible_ = true;
  bool mouse_enabled_ = false;
  // MouseMoveTo cannot move the real pointer: it shifts where the reported
  // position is counted from instead.
  int mouse_row_offset_ = 0;
  int mouse_col_offset_ = 0;
  // The cell MouseMoveTo put the pointer on.
  int mouse_target_row_ = 0;
  int mouse_target_col_ = 0;
  std::chrono::steady_clock::time_point start_;
  bool shut_down_ = false;
};

}  // namespace quentaro::host
