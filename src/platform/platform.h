// The one interface between Quentaro and the machine: the PC BIOS, DOS and
// mouse-driver services the program relies on, one method per service, at the
// level the algorithms above use them. The Linux platform and the scripted
// test platform implement it; nothing above this layer knows which one runs.
// Units are named; "blocks" says whether a call may wait.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "dos/dos_directory.h"

namespace quentaro::platform {

// Display page 0 of an 80 x 25 text mode: character byte, then attribute
// byte, for each cell in row-major order.
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr std::size_t kDisplayBytes = 2 * kScreenRows * kScreenColumns;

// The register values of one software interrupt call (only the 16-bit general
// registers the program uses).
struct Registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
};

// INT 17h answers the status in AH. Ready is exactly 0x90.
struct PrinterStatus {
  std::uint8_t bits = 0;

  static constexpr std::uint8_t kNotBusy = 0x80;
  static constexpr std::uint8_t kAcknowledge = 0x40;
  static constexpr std::uint8_t kOutOfPaper = 0x20;
  static constexpr std::uint8_t kSelected = 0x10;
  static constexpr std::uint8_t kIoError = 0x08;
  static constexpr std::uint8_t kTimeOut = 0x01;
  static constexpr std::uint8_t kReady = kNotBusy | kSelected;

  bool OutOfPaper() const { return (bits & kOutOfPaper) != 0; }
  bool IoError() const { return (bits & kIoError) != 0; }
  bool TimeOut() const { return (bits & kTimeOut) != 0; }
  bool Ready() const { return bits == kReady; }
  // Out of paper, an I/O error or a time-out: the byte was not taken.
  bool Failed() const { return (bits & (kOutOfPaper | kIoError | kTimeOut)) != 0; }
};

// What a run of bytes sent through function 00h came to: taken bytes were
// sent as PrinterSend would send them, one after the other; the byte at
// index taken, when there is one, is the first whose status Failed(), and
// status is that byte's (else the status after the last byte).
struct PrinterRun {
  std::size_t taken = 0;
  PrinterStatus status{PrinterStatus::kReady};
};

// INT 33h function 03h: button state (bit 0 left, bit 1 right) and the
// pointer position in pixels of the driver's 640 x 200 text-mode screen
// (8 x 8 pixels a cell).
struct MouseReport {
  std::uint16_t buttons = 0;
  std::uint16_t x_px = 0;
  std::uint16_t y_px = 0;
};

// How the program is ending, so a printer target can finish or abandon a job.
enum class Ending { kNormal, kAfterError };

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Display memory and the BIOS data area --------------------------------

  // Display page 0 (B800h, or B000h in mode 7), kDisplayBytes long. Writes
  // become visible the next time the platform brings the screen up to date
  // (when it waits for input, pauses or ends).
  virtual std::span<std::uint8_t, kDisplayBytes> DisplayMemory() = 0;

  // BIOS data byte 0040:0049h: the current video mode (3 colour text, 7
  // monochrome text).
  virtual std::uint8_t BiosVideoMode() = 0;

  // BIOS data byte 0040:004Ah: text columns, 80.
  virtual std::uint8_t BiosColumns() = 0;

  // INT 10h functions 02h and 01h: the hardware cursor (1-based row and
  // column) and whether it is shown.
  virtual void SetHardwareCursor(int row, int col) = 0;
  virtual void SetCursorVisible(bool visible) = 0;

  // INT 10h with the given registers, as the display tests call it
  // (functions 0Fh, 12h, 1Ch). A function the "adapter" does not know leaves
  // the registers unchanged. Does not block.
  virtual Registers VideoBios(Registers in) = 0;

  // --- Keyboard: INT 16h ----------------------------------------------------

  // Function 01h: is a keystroke waiting. Does not block and leaves it there.
  virtual bool KeystrokeWaiting() = 0;

  // Function 00h: takes the waiting keystroke; AL is the character code, AH
  // the scan or extended key code. Only called when KeystrokeWaiting() said
  // yes; then it does not block.
  virtual Registers TakeKeystroke() = 0;

  // Blocks until a keystroke or a mouse change may be waiting. This is where
  // the PC would spin in a polling loop; callers call it once per idle pass
  // of their loop. The screen is brought up to date first.
  virtual void WaitForInput() = 0;

  // --- Mouse driver: INT 33h ------------------------------------------------

  // Function 00h: reset and status. Non-zero when a mouse driver is present.
  virtual std::uint16_t MouseReset() = 0;
  // Function 03h: buttons and position.
  virtual MouseReport MouseRead() = 0;
  // Function 04h: move the pointer to a pixel position.
  virtual void MouseMoveTo(std::uint16_t x_px, std::uint16_t y_px) = 0;

  // --- Timer and speaker ----------------------------------------------------

  // Word 0040:006Ch: timer ticks, 18.2065 a second.
  virtual std::uint32_t TimerTicks() = 0;

  // Blocks until TimerTicks() has changed (sleeps; never spins). The screen
  // is brought up to date first.
  virtual void WaitForTick() = 0;

  // The PC speaker sounds a short tone (the caller does the pause after it).
  virtual void SpeakerBeep(int tone_hz) = 0;

  // --- Printer 0: INT 17h ---------------------------------------------------

  // Function 00h: sends one byte and answers the status after it.
  virtual PrinterStatus PrinterSend(std::uint8_t byte) = 0;
  // Function 00h for each byte in turn, up to the first that fails; a
  // platform may write the run at once, so long as the bytes reach the
  // printer in order and a failure is placed at its byte.
  virtual PrinterRun PrinterSendBytes(std::span<const std::uint8_t> bytes) {
    PrinterStatus status{PrinterStatus::kReady};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      status = PrinterSend(bytes[i]);
      if (status.Failed()) return {i, status};
    }
    return {bytes.size(), status};
  }
  // Function 02h: the status. Bytes sent before reach the printer first.
  virtual PrinterStatus PrinterGetStatus() = 0;
  // No PC service: the file names one label takes where the printer lays
  // the labels out for its own stock (a sheet of 3.5-inch diskette labels),
  // so that the label job asks before a list that needs more than one.
  // Nothing for a printer of the ESC/P label, whose labels take 65.
  virtual std::optional<int> PrinterNamesPerLabel() const { return std::nullopt; }

  // --- DOS: INT 21h ---------------------------------------------------------

  // Function 4Eh: find first. pattern is drive, colon and an 8.3 pattern with
  // wildcards ("A:*.BAT"); attribute is the search attribute. Answers 0 when
  // an entry was found, else a DOS error code. Either way the disk transfer
  // area holds the answer afterwards.
  virtual int FindFirst(std::string_view pattern, std::uint8_t attribute) = 0;
  // Function 4Fh: find next of the same search.
  virtual int FindNext() = 0;
  // Function 2Fh: the disk transfer area the last two calls wrote.
  virtual const dos::SearchRecord& DiskTransferArea() = 0;

  // Function 36h: free space of drive 1 (A:) or 2 (B:) in bytes, or nothing
  // when the drive holds no readable diskette. 64 bits: a folder standing in
  // for a drive can have far more room than a 32-bit figure holds.
  virtual std::optional<std::uint64_t> DiskFreeBytes(int drive) = 0;

  // --- The end of the run ---------------------------------------------------

  // Called once as the program ends, before the terminal is given back.
  virtual void Shutdown(Ending ending) = 0;
};

}  // namespace quentaro::platform
