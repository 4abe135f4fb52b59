// The real terminal as a session over standard input and output: their
// modes (termios), the suspend key, a continue and a size change (noted by
// host/process/signals.h), the wait for input and the reading of it, which
// KeyDecoder turns into keys and mouse reports. What to send for the cells,
// and to take the screen and give it back, is the renderer's
// (private/terminal_renderer.h), from the terminfo description; the session
// writes it.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>

#include "host/terminal/key_decoder.h"
#include "host/terminal/terminal_options.h"
#include "platform/platform.h"

namespace quentaro::host {

class TerminalRenderer;

class Terminal {
 public:
  explicit Terminal(TerminalOptions options);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Takes the screen (alternate screen, keys unechoed, mouse reporting). False
  // when the terminal type is unknown to terminfo or has no cursor
  // addressing (cup).
  bool Start();
  // Gives the terminal back as it was. Safe to call twice, and from the
  // terminate handler.
  void Stop();
  bool started() const { return started_; }

  // True when the terminal shows colour (and --mono was not asked for).
  bool colour() const;
  bool mouse_available() const;
  // The terminal is below 80 x 25 and shows the request to enlarge it
  // instead of the screen; keys typed meanwhile are dropped.
  bool too_small() const { return too_small_; }

  // Brings the terminal up to date with the cells and the cursor.
  void Present(std::span<const std::uint8_t, platform::kDisplayBytes> cells, int cursor_row,
               int cursor_col, bool cursor_visible);

  // Blocks until input, a resize or a signal arrives (timeout_ms -1: no
  // limit), then takes every waiting event. Returns false on time-out. A
  // mouse report taken by a look without waiting (timeout_ms 0) since the
  // last blocking Wait ends the next one at once, so it is not left unread.
  bool Wait(int timeout_ms);

  // Acts on a suspend, a continue or a size change noted since the last
  // look: gives the terminal back and stops until `fg`, or draws the whole
  // screen again.
  void TakeNotedSignals();

  // Keystrokes as INT 16h AX values (scan << 8 | ascii).
  std::deque<std::uint16_t>& keys() { return keys_; }

  // The pointer cell (0-based) and the buttons held (bit 0 left, bit 1 right).
  int mouse_row() const { return mouse_row_; }
  int mouse_col() const { return mouse_col_; }
  std::uint16_t mouse_buttons() const { return mouse_buttons_; }

  void Bell();

 private:
  KeyDecoder& Decoder();
  void TakeInput();
  void TakeDecodedEvents();
  bool LargeEnough() const;
  void ReadSize();
  void ShowEnlargeRequest();
  void Repaint();
  void EnterScreen();
  void LeaveScreen();
  void Suspend();
  void Send(const std::string& bytes);

  TerminalOptions options_;
  // Held behind a pointer: the renderer is this folder's own.
  std::unique_ptr<TerminalRenderer> renderer_;
  std::unique_ptr<KeyDecoder> decoder_;
  termios saved_modes_{};
  bool modes_saved_ = false;
  bool started_ = false;
  bool utf8_ = true;
  bool too_small_ = false;
  bool request_shown_ = false;
  int rows_ = platform::kScreenRows;
  int columns_ = platform::kScreenColumns;
  // The description's lines and cols, for a terminal that tells no size.
  int described_rows_ = -1;
  int described_columns_ = -1;
  std::deque<std::uint16_t> keys_;
  int mouse_row_ = 10;
  int mouse_col_ = 40;
  std::uint16_t mouse_buttons_ = 0;
  // A mouse report arrived that no blocking Wait has answered yet.
  bool mouse_news_ = false;
  std::array<std::uint8_t, platform::kDisplayBytes> last_cells_{};
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  bool cursor_visible_ = true;
};

}  // namespace quentaro::host
