// The real terminal through ncursesw: the 80 x 25 cells drawn in code page
// 437 glyphs and PC colours (sending only what changed), the keyboard
// decoded into PC key codes, xterm mouse reports, the bell. The only file
// that includes curses is terminal.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "platform/platform.h"

struct screen;  // curses' own terminal, opaque here

namespace quentaro::platform {

struct TerminalOptions {
  bool monochrome = false;  // --mono or NO_COLOR
  bool mouse = true;        // not --no-mouse
};

class Terminal {
 public:
  explicit Terminal(TerminalOptions options);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Takes the screen (alternate screen, keys unechoed, mouse reporting). False
  // when the terminal type is unknown to terminfo.
  bool Start();
  // Gives the terminal back as it was. Safe to call twice, and from the
  // terminate handler.
  void Stop();
  bool started() const { return started_; }

  // True when the terminal shows colour (and --mono was not asked for).
  bool colour() const { return colour_; }
  bool mouse_available() const { return mouse_available_; }
  // The terminal is below 80 x 25 and shows the request to enlarge it
  // instead of the screen; keys typed meanwhile are dropped.
  bool too_small() const { return too_small_; }

  // Brings the terminal up to date with the cells and the cursor.
  void Present(std::span<const std::uint8_t, kDisplayBytes> cells, int cursor_row, int cursor_col,
               bool cursor_visible);

  // Blocks until input, a resize or a signal arrives (timeout_ms -1: no
  // limit), then takes every waiting event. Returns false on time-out. A
  // mouse report taken by a look without waiting (timeout_ms 0) since the
  // last blocking Wait ends the next one at once, so it is not left unread.
  bool Wait(int timeout_ms);

  // Keystrokes as INT 16h AX values (scan << 8 | ascii).
  std::deque<std::uint16_t>& keys() { return keys_; }

  // The pointer cell (0-based) and the buttons held (bit 0 left, bit 1 right).
  int mouse_row() const { return mouse_row_; }
  int mouse_col() const { return mouse_col_; }
  std::uint16_t mouse_buttons() const { return mouse_buttons_; }

  void Bell();

 private:
  void TakeEvents();
  void Decode(int result, unsigned int ch);
  void HandleMouse();
  bool LargeEnough() const;
  void ShowEnlargeRequest();
  void Repaint();

  TerminalOptions options_;
  ::screen* screen_ = nullptr;
  bool started_ = false;
  bool colour_ = false;
  bool utf8_ = true;
  bool mouse_available_ = false;
  bool bright_by_bold_ = false;
  bool too_small_ = false;
  int pair_base_ = 1;
  std::deque<std::uint16_t> keys_;
  int mouse_row_ = 10;
  int mouse_col_ = 40;
  std::uint16_t mouse_buttons_ = 0;
  // A mouse report arrived that no blocking Wait has answered yet.
  bool mouse_news_ = false;
  // What the terminal shows, so unchanged cells are not handed to curses.
  std::array<std::uint8_t, kDisplayBytes> shown_{};
  bool shown_valid_ = false;
  std::array<std::uint8_t, kDisplayBytes> last_cells_{};
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  bool cursor_visible_ = true;
  int ctrl_end_code_ = -1;
};

}  // namespace quentaro::platform
