// The real terminal, driven over its terminfo description: the 80 x 25
// cells drawn in code page 437 glyphs and PC colours, sending only the
// difference from what the terminal shows (the cheapest motion, one
// attribute change where the attribute changes, a scroll region for a
// scrolled list); the keyboard and mouse read from standard input and
// decoded by KeyDecoder; the modes, the size and job control kept by hand.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "host/terminal/key_decoder.h"
#include "host/terminal/terminal_options.h"
#include "platform/platform.h"

namespace quentaro::host {

class TerminfoDescription;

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
  bool colour() const { return colour_; }
  bool mouse_available() const { return mouse_available_; }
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

  // How the terminal is driven at this moment: the pen (attributes in
  // effect), the cursor, the cells shown. Copied to weigh one way of
  // updating against another before anything is sent.
  struct Pen {
    int fg = 7;  // terminal colour numbers; the reset state counts as 7 on 0
    int bg = 0;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const Pen&) const = default;
  };
  struct Drawing {
    std::array<std::uint8_t, platform::kDisplayBytes> shown{};
    std::optional<Pen> pen;   // nothing: not known
    std::optional<bool> acs;  // the line-drawing set is on
    int row = -1;             // -1: not known
    int col = -1;
    int region_top = 0;  // the scroll region
    int region_bottom = platform::kScreenRows - 1;
    bool cursor_on = true;  // the terminal's cursor is visible
    std::string out;
  };

 private:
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

  // The drawing steps, each appending to d.out.
  Pen PenFor(std::uint8_t attr) const;
  // Pen changes into anything with a pen, an acs state and an out string
  // (a Drawing, or a PenTrial to weigh one).
  template <typename State>
  void SetPen(State& d, const Pen& pen) const;
  void MoveTo(Drawing& d, int row, int col) const;
  // pen: the pen to draw with where another than the cell's own will do.
  void PutCell(Drawing& d, int row, int col, std::uint8_t ch, std::uint8_t attr,
               std::optional<Pen> pen) const;
  std::optional<Pen> BlankPen(const Drawing& d,
                              std::span<const std::uint8_t, platform::kDisplayBytes> cells, int row,
                              int col) const;
  // Whether two cells look the same on the terminal.
  bool Same(std::uint8_t ch_a, std::uint8_t attr_a, std::uint8_t ch_b, std::uint8_t attr_b) const;
  bool RowSame(std::span<const std::uint8_t> a, int row_a, std::span<const std::uint8_t> b,
               int row_b) const;
  void Update(Drawing& d, std::span<const std::uint8_t, platform::kDisplayBytes> cells) const;
  void Clear(Drawing& d) const;
  void ResetRegion(Drawing& d) const;
  void Scroll(Drawing& d, int top, int bottom, int lines) const;
  void PlaceCursor(Drawing& d, int row, int col, bool visible) const;
  std::string Glyph(std::uint8_t ch, bool& needs_acs) const;
  bool Erasable(std::uint8_t ch, std::uint8_t attr) const;

  TerminalOptions options_;
  // Held behind a pointer: the description is this folder's own.
  std::unique_ptr<TerminfoDescription> caps_;
  std::unique_ptr<KeyDecoder> decoder_;
  termios saved_modes_{};
  bool modes_saved_ = false;
  bool started_ = false;
  bool colour_ = false;
  bool utf8_ = true;
  bool mouse_available_ = false;
  bool bright_by_bold_ = false;
  bool too_small_ = false;
  bool request_shown_ = false;
  int rows_ = platform::kScreenRows;
  int columns_ = platform::kScreenColumns;
  std::deque<std::uint16_t> keys_;
  int mouse_row_ = 10;
  int mouse_col_ = 40;
  std::uint16_t mouse_buttons_ = 0;
  // A mouse report arrived that no blocking Wait has answered yet.
  bool mouse_news_ = false;
  Drawing drawing_;
  bool shown_valid_ = false;
  std::array<std::uint8_t, platform::kDisplayBytes> last_cells_{};
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  bool cursor_visible_ = true;
  // The glyph of each line-drawing character in the description's acsc.
  std::array<char, 128> acs_map_{};
};

}  // namespace quentaro::host
