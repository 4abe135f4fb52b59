// The bytes that draw the screen on a terminal, worked out from its
// terminfo description alone: the 80 x 25 cells in code page 437 glyphs and
// PC colours, sending only the difference from what the terminal shows (the
// cheapest motion, one attribute change where the attribute changes, a
// scroll region for a scrolled list), and the bytes that take the screen
// and give it back. It keeps what the terminal shows and touches nothing
// else: no descriptor, no system call; the session (terminal.h) knows the
// terminal's size and modes and writes the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/terminal/private/terminfo.h"
#include "platform/platform.h"

namespace quentaro::host {

// What a cleared cell counts as: a blank, light grey on black.
inline constexpr std::uint8_t kClearedAttr = 0x07;

struct RendererSettings {
  bool monochrome = false;  // the monochrome scheme, whatever colours the terminal has
  bool mouse = true;        // mouse reports wanted, where the terminal sends them
  // The locale's encoding is UTF-8: every glyph as itself. Else frames,
  // shades and arrows come from the terminal's line-drawing set, or plain
  // characters where it lacks one.
  bool utf8 = true;
  // REP (the description's rep) repeats a character of several bytes, a
  // UTF-8 glyph, as well as one of a single byte. tmux 3.3 repeats only the
  // latter, whatever TERM the program is given inside it.
  bool repeat_multibyte = true;
};

class TerminalRenderer {
 public:
  // caps: a description with cursor addressing (cup).
  TerminalRenderer(TerminfoDescription caps, RendererSettings settings);

  // The terminal shows colour (and the monochrome scheme was not asked for).
  bool colour() const { return colour_; }
  // Mouse reports were wanted and the description tells how they come.
  bool mouse_available() const { return mouse_available_; }

  // The terminal's size in cells; the screen stands at its top left.
  void SetSize(int rows, int columns);

  // Takes the screen: the alternate screen, the keypad's sequences, mouse
  // reporting. What the terminal shows is unknown after it.
  std::string EnterScreen();
  // Gives the screen back: the whole screen as the scroll region,
  // attributes and the cursor as normal, keypad and mouse reports off, the
  // shell's own screen again (or, without an alternate screen, the cursor
  // on the last line).
  std::string LeaveScreen();
  // Brings the terminal from what it shows to the cells and the cursor
  // (1-based row and column, as the hardware cursor is set).
  std::string Present(std::span<const std::uint8_t, platform::kDisplayBytes> cells, int cursor_row,
                      int cursor_col, bool cursor_visible);
  // The short request to enlarge a terminal smaller than the screen, in
  // place of the screen.
  std::string EnlargeRequest();
  // What the terminal shows is not known any more (the user asked for a
  // repaint, it was resized): the next Present draws every cell.
  void Forget() { shown_valid_ = false; }
  const std::string& Bell() const { return caps_.str(Cap::kBel); }

 private:
  using Cells = std::span<const std::uint8_t, platform::kDisplayBytes>;

  // How the terminal is driven at this moment: the pen (attributes in
  // effect), the cursor, the cells shown. Copied to weigh one way of
  // updating against another before anything is sent.
  // The terminal's own default colour, which a reset leaves: on a terminal
  // with colours no PC colour, since the user's default background need not
  // be black (nor the foreground light grey); the monochrome scheme draws in
  // the default colours alone.
  static constexpr int kDefaultColour = -1;
  struct Pen {
    int fg = kDefaultColour;  // terminal colour numbers
    int bg = kDefaultColour;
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
    // Where sc kept the cursor, with the pen and set rc brings back.
    struct Kept {
      int row;
      int col;
      Pen pen;
      std::optional<bool> acs;
    };
    std::optional<Kept> kept;
    std::string out;
  };
  // The order the rows are brought up to date in: a change drawn from the
  // bottom may end nearer the cursor, or start with the pen in effect.
  enum class RowOrder : std::uint8_t { kTopDown, kBottomUp };
  // The pen part of a Drawing alone, to weigh a pen change cheaply.
  struct PenTrial;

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
  // How many cells from (row, col) on one glyph repeated (rep) draws with
  // pen, in fewer bytes than writing each: 1 where none or it does not pay.
  int RepeatRun(const Drawing& d, Cells cells, int row, int col, const Pen& pen) const;
  // Those cells: the glyph written once, then repeated.
  void PutRun(Drawing& d, Cells cells, int row, int col, int count, const Pen& pen) const;
  // The bytes that repeat the character just written until count cells
  // show it.
  const std::string& RepeatTail(int count) const;
  // The last cell, where writing it would scroll the screen (am without
  // xenl): it is left as it is.
  bool LeftAlone(int row, int col) const;
  std::optional<Pen> BlankPen(const Drawing& d, Cells cells, int row, int col) const;
  // Whether two cells look the same on the terminal.
  bool Same(std::uint8_t ch_a, std::uint8_t attr_a, std::uint8_t ch_b, std::uint8_t attr_b) const;
  bool RowSame(std::span<const std::uint8_t> a, int row_a, std::span<const std::uint8_t> b,
               int row_b) const;
  void Update(Drawing& d, Cells cells, RowOrder order = RowOrder::kTopDown) const;
  // The pen most of the cells that change are drawn with.
  Pen CommonPen(const Drawing& d, Cells cells) const;
  // wanted: the cells to be drawn next, which every cell then differs from
  // where the terminal cannot clear.
  void Clear(Drawing& d, std::span<const std::uint8_t> wanted) const;
  void ResetRegion(Drawing& d) const;
  // wanted: as for Clear, for the line scrolled in.
  void Scroll(Drawing& d, int top, int bottom, int lines,
              std::span<const std::uint8_t> wanted) const;
  // What the terminal shows after erasing cells, where they take the
  // default background instead of black: cells that differ from wanted.
  static void MarkDefaultBackground(Drawing& d, std::size_t from, std::size_t to,
                                    std::span<const std::uint8_t> wanted);
  // To the cursor by rc where the cursor kept there is cheaper than the
  // motion.
  void PlaceCursor(Drawing& d, int row, int col, bool visible) const;
  std::string Glyph(std::uint8_t ch, bool& needs_acs) const;
  bool Erasable(std::uint8_t ch, std::uint8_t attr) const;

  TerminfoDescription caps_;
  bool utf8_;
  bool colour_ = false;
  // Erasing leaves PC black: the terminal erases with the background in
  // effect (bce) on colour, or the default background is the monochrome
  // scheme's black.
  bool erase_is_black_ = false;
  bool bright_by_bold_ = false;
  bool mouse_available_ = false;
  // rep writes its character and then repeats it, so that any glyph written
  // just before can be repeated by the same bytes.
  bool repeat_ = false;
  bool repeat_multibyte_ = true;
  // The repetitions by count, worked out once.
  mutable std::array<std::string, platform::kScreenColumns + 1> repeat_tails_{};
  std::size_t shortest_address_ = 0;
  std::size_t longest_address_ = 0;
  // By capability: the shortest expansion of a parameterised motion.
  std::array<std::size_t, kCapabilityCount> least_{};
  int rows_ = platform::kScreenRows;
  int columns_ = platform::kScreenColumns;
  Drawing drawing_;
  bool shown_valid_ = false;
  // The glyph of each line-drawing character in the description's acsc.
  std::array<char, 128> acs_map_{};
};

}  // namespace quentaro::host
