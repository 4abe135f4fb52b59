/*
 * Runs a program written for the PC's BIOS and DOS calls on a Linux terminal. The program draws
 * into memory_, and Present carries that picture with the cursor to the terminal before the waits,
 * before a directory search and at shutdown. Keys and mouse state gather in the terminal object
 * whenever it is waited on, and the input methods read them from there. Signals take effect only
 * where CheckSignals is called, so a long stretch without input, a tick wait or a failed print
 * leaves them pending. Start comes first, Shutdown last.
 */
#include "host/linux_platform.h"

#include <algorithm>
#include <thread>

#include "host/process/signals.h"
#include "host/terminal/terminal.h"

namespace quentaro::host {

namespace {

constexpr double kTicksPerSecond = 18.2065;
constexpr std::uint8_t kColourTextMode = 3;
constexpr std::uint8_t kMonochromeTextMode = 7;
constexpr int kCellPx = 8;

}  // namespace

// The drive paths are copied twice, not moved: drives_ opens them and DriveProblems quotes them.
// start_ is the zero point of the tick count.
LinuxPlatform::LinuxPlatform(LinuxPlatformOptions options)
    : terminal_(std::make_unique<Terminal>(options.terminal)),
      idle_work_(std::move(options.idle_work)),
      drives_(options.drive_a, options.drive_b),
      drive_paths_{options.drive_a, options.drive_b},
      printer_(std::move(options.printer)),
      names_per_label_(options.names_per_label),
      start_(std::chrono::steady_clock::now()) {
  // Each cell is a character byte followed by an attribute byte, 07h being light grey on black, so
  // kDisplayBytes must be even.
  for (std::size_t i = 0; i < memory_.size(); i += 2) {
    memory_[i] = ' ';
    memory_[i + 1] = 0x07;
  }
}

LinuxPlatform::~LinuxPlatform() { RestoreTerminal(); }

bool LinuxPlatform::Start() {
  // Handlers go in before the terminal is taken, so that a signal arriving in between is noted and
  // the terminal can still be given back.
  InstallSignalHandlers();
  return terminal_->Start();
}

void LinuxPlatform::RestoreTerminal() { terminal_->Stop(); }

std::span<std::uint8_t, platform::kDisplayBytes> LinuxPlatform::DisplayMemory() {
  return std::span<std::uint8_t, platform::kDisplayBytes>(memory_);
}

std::uint8_t LinuxPlatform::BiosVideoMode() {
  return terminal_->colour() ? kColourTextMode : kMonochromeTextMode;
}

void LinuxPlatform::SetHardwareCursor(int row, int col) {
  cursor_row_ = row;
  cursor_col_ = col;
}

platform::Registers LinuxPlatform::VideoBios(platform::Registers in) {
  // A terminal with colours answers as a VGA, one without as a monochrome
  // adapter in mode 7, which knows none of the adapter functions.
  platform::Registers out = in;
  // The function number is in AH. For 0Fh the answer packs columns into AH and the mode into AL:
  // 80 columns in mode 3 give 5003h. For 1Ch, AL = 1Ch means supported; any other call returns its
  // registers unchanged.
  const int function = in.ax >> 8;
  if (function == 0x0F) {
    out.ax = static_cast<std::uint16_t>((platform::kScreenColumns << 8) | BiosVideoMode());
  } else if (function == 0x1C && terminal_->colour()) {
    out.ax = static_cast<std::uint16_t>((in.ax & 0xFF00) | 0x1C);
  }
  return out;
}

void LinuxPlatform::Present() {
  terminal_->Present(memory_, cursor_row_, cursor_col_, cursor_visible_);
}

void LinuxPlatform::CheckSignals() {
  terminal_->TakeNotedSignals();
  const int signal_number = PendingSignal();
  if (signal_number == 0) return;
  // The printer and terminal are finished by hand because no destructor runs once the signal kills
  // the process.
  if (printer_) printer_->Finish(platform::Ending::kAfterError);
  terminal_->Stop();
  DieOfSignal(signal_number);
}

bool LinuxPlatform::KeystrokeWaiting() {
  CheckSignals();
  if (terminal_->keys().empty()) terminal_->Wait(0);
  return !terminal_->keys().empty();
}

platform::Registers LinuxPlatform::TakeKeystroke() {
  platform::Registers r;
  if (!terminal_->keys().empty()) {
    r.ax = terminal_->keys().front();
    terminal_->keys().pop_front();
    // Set only when a key was really taken; it is what lets WaitForInput run the idle work.
    keystroke_taken_ = true;
  }
  return r;
}

// Returning does not promise a keystroke, so callers must ask KeystrokeWaiting again.
void LinuxPlatform::WaitForInput() {
  Present();
  if (idle_work_ && keystroke_taken_) {
    // Input that is already there is answered first; what is typed while
    // the work runs waits in the terminal and ends the wait below at once.
    if (terminal_->Wait(0)) {
      CheckSignals();
      return;
    }
    // Emptied before the call, so the work runs once even if it comes back into this method; a
    // moved-from function is not certain to be empty.
    const std::function<void()> work = std::move(idle_work_);
    idle_work_ = nullptr;
    work();
  }
  terminal_->Wait(-1);
  CheckSignals();
}

std::uint16_t LinuxPlatform::MouseReset() {
  mouse_enabled_ = terminal_->mouse_available();
  return mouse_enabled_ ? 0xFFFF : 0;
}

platform::MouseReport LinuxPlatform::MouseRead() {
  platform::MouseReport m;
  if (!mouse_enabled_) return m;
  terminal_->Wait(0);
  if (terminal_->too_small()) {
    // The screen is hidden behind the request to enlarge the terminal, so
    // the mouse may not act on it, just as typed keys do not: the pointer
    // stays where it was put and no button counts.
    MouseMoveTo(static_cast<std::uint16_t>(mouse_target_col_ * kCellPx),
                static_cast<std::uint16_t>(mouse_target_row_ * kCellPx));
    m.x_px = static_cast<std::uint16_t>(mouse_target_col_ * kCellPx);
    m.y_px = static_cast<std::uint16_t>(mouse_target_row_ * kCellPx);
    return m;
  }
  // The clamp leaves the offsets alone: a pointer pushed past an edge must come back as far before
  // the reported cell moves.
  const int row =
      std::clamp(terminal_->mouse_row() + mouse_row_offset_, 0, platform::kScreenRows - 1);
  const int col =
      std::clamp(terminal_->mouse_col() + mouse_col_offset_, 0, platform::kScreenColumns - 1);
  m.buttons = terminal_->mouse_buttons();
  m.x_px = static_cast<std::uint16_t>(col * kCellPx);
  m.y_px = static_cast<std::uint16_t>(row * kCellPx);
  return m;
}

// Pixels are cut down to whole cells. With the real pointer at row 3, column 10, a move to (320,
// 96) means column 40, row 12, so the offsets become 30 and 9 and MouseRead reports (320, 96)
// until the pointer moves.
void LinuxPlatform::MouseMoveTo(std::uint16_t x_px, std::uint16_t y_px) {
  mouse_target_row_ = y_px / kCellPx;
  mouse_target_col_ = x_px / kCellPx;
  mouse_row_offset_ = mouse_target_row_ - terminal_->mouse_row();
  mouse_col_offset_ = mouse_target_col_ - terminal_->mouse_col();
}

std::uint32_t LinuxPlatform::TimerTicks() {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
  return static_cast<std::uint32_t>(elapsed.count() * kTicksPerSecond);
}

void LinuxPlatform::WaitForTick() {
  Present();
  // Sleeps to the next tick boundary, not for a fixed time, so the program's own work does not add
  // up as drift. At 1.00 s the count is 18, and the wait ends at 19 / 18.2065, about 1.044 s.
  const std::uint32_t next = TimerTicks() + 1;
  const auto at = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(next / kTicksPerSecond));
  std::this_thread::sleep_until(at);
  CheckSignals();
}

void LinuxPlatform::SpeakerBeep(int) { terminal_->Bell(); }

platform::PrinterStatus LinuxPlatform::PrinterSend(std::uint8_t byte) {
  if (!printer_) return platform::PrinterStatus{platform::PrinterStatus::kIoError};
  const platform::PrinterStatus status = printer_->Send(byte);
  // A write that a signal cut short ends the program here, before its
  // failure shows as a printer fault.
  if (!status.Ready()) CheckSignals();
  return status;
}

platform::PrinterRun LinuxPlatform::PrinterSendBytes(std::span<const std::uint8_t> bytes) {
  if (!printer_) return {0, platform::PrinterStatus{platform::PrinterStatus::kIoError}};
  const platform::PrinterRun run = printer_->SendBytes(bytes);
  if (!run.status.Ready()) CheckSignals();
  return run;
}

platform::PrinterStatus LinuxPlatform::PrinterGetStatus() {
  // Without a printer no status bit is set, whereas the send methods answer with an I/O error.
  return printer_ ? printer_->Status() : platform::PrinterStatus{0};
}

int LinuxPlatform::FindFirst(std::string_view pattern, std::uint8_t attribute) {
  // Reading a floppy can take seconds: what the program has drawn so far
  // ("GETTING FILES ON DRIVE A") is shown first.
  Present();
  return drives_.FindFirst(pattern, attribute);
}

int LinuxPlatform::FindNext() { return drives_.FindNext(); }

const dos::SearchRecord& LinuxPlatform::DiskTransferArea() { return drives_.DiskTransferArea(); }

std::vector<std::string> LinuxPlatform::DriveProblems() const {
  std::vector<std::string> lines;
  for (int drive = 1; drive <= 2; ++drive) {
    const std::string why = drives_.LastProblem(drive);
    if (why.empty()) continue;
    // Drives count from 1, the array from 0: drive 2 takes drive_paths_[1] and is shown as B.
    const std::optional<std::string>& path = drive_paths_[static_cast<std::size_t>(drive - 1)];
    lines.push_back(std::string("drive ") + static_cast<char>('A' + drive - 1) + ": " +
                    path.value_or("") + ": " + why);
  }
  return lines;
}

std::optional<std::uint64_t> LinuxPlatform::DiskFreeBytes(int drive) {
  return drives_.DiskFreeBytes(drive);
}

void LinuxPlatform::Shutdown(platform::Ending ending) {
  if (shut_down_) return;
  // Set first, so a second call neither draws on a terminal already given back nor finishes the
  // printer twice. Present has to come before Stop for the last screen to be shown.
  shut_down_ = true;
  Present();
  if (printer_) printer_->Finish(ending);
  terminal_->Stop();
}

}  // namespace quentaro::host
