// A model of a VT-style terminal, the kind the terminfo entries xterm, tmux,
// screen, linux and vt100 describe: it takes the bytes a program sends and
// keeps the cells they leave, so that a test checks what the terminal code's
// output does, not what it says. It knows cursor addressing and relative
// motion, CR/LF/BS, SGR attributes and colours, erase in line and display,
// scroll regions and scrolling, the cursor saved and restored (DECSC,
// DECRC), the line-drawing set (G0/G1 designations, SO/SI), the alternate
// screen, UTF-8, and REP (CSI Ps b: the graphic character written just
// before, again Ps times). Whatever else it is sent is kept in unknown(), so
// a test sees a sequence no terminal here would act on.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quentaro::test_support {

// A colour number (0-255) or the terminal's own default.
constexpr int kVtDefaultColour = -1;

struct VtCell {
  char32_t ch = U' ';
  int fg = kVtDefaultColour;
  int bg = kVtDefaultColour;
  bool bold = false;
  bool dim = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
  bool invisible = false;
  bool operator==(const VtCell&) const = default;
};

struct VtOptions {
  int rows = 25;
  int columns = 80;
  // xenl: writing the last column leaves the wrap pending until the next
  // character, as every entry here has it; else the cursor wraps (and the
  // screen may scroll) at once.
  bool deferred_wrap = true;
  // bce: erased and scrolled-in cells take the background in effect; else
  // the default one.
  bool back_colour_erase = true;
  // REP repeats a character of several UTF-8 bytes too; tmux 3.3 repeats
  // nothing after one.
  bool repeat_multibyte = true;
};

class VtModel {
 public:
  explicit VtModel(VtOptions options = {});

  void Feed(std::string_view bytes);
  // The window changed size: the cells keep their places from the top left,
  // the scroll region is the whole screen again.
  void Resize(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  const VtCell& cell(int row, int col) const;
  // The characters of a row as UTF-8, for pictures in failure messages.
  std::string Row(int row) const;

  int cursor_row() const { return cursor_.row; }
  int cursor_col() const { return cursor_.col; }
  bool cursor_visible() const { return PrivateMode(25); }
  // The attributes new characters are written with.
  const VtCell& pen() const { return cursor_.pen; }
  // The line-drawing set is the one characters are written in.
  bool line_drawing() const;
  int region_top() const { return top_; }
  int region_bottom() const { return bottom_; }
  bool alternate_screen() const { return alternate_; }
  // ESC = or CSI ? 1 h: the keypad and cursor keys send their application
  // sequences.
  bool application_keys() const { return keypad_application_ || PrivateMode(1); }
  // A DEC private mode (CSI ? n h / l) as it stands; the cursor (25) and
  // the automatic margins (7) are on at first, every other mode off.
  bool PrivateMode(int mode) const;

  // Lines scrolled inside a region smaller than the screen, and over the
  // whole screen.
  int region_scrolls() const { return region_scrolls_; }
  int screen_scrolls() const { return screen_scrolls_; }
  int bells() const { return bells_; }
  // Sequences and controls the model does not know, as sent (ESC as \E).
  const std::vector<std::string>& unknown() const { return unknown_; }

 private:
  struct Cursor {
    int row = 0;
    int col = 0;
    VtCell pen;
    char g0 = 'B';  // designations: 'B' ASCII, '0' line drawing
    char g1 = 'B';
    bool shifted_out = false;  // SO: G1 is the set in use
    bool wrap_pending = false;
  };
  enum class State { kGround, kEscape, kCharset, kCsi, kString, kStringEscape };

  void Byte(std::uint8_t byte);
  // ESC: a sequence begins, whatever was under way.
  void StartEscape();
  void Ground(std::uint8_t byte);
  void Control(std::uint8_t byte);
  void Print(char32_t ch);
  void EscapeFinal(std::uint8_t byte);
  void CsiFinal(std::uint8_t final);
  void Sgr(const std::vector<int>& params);
  void Unknown(std::string_view why = {});

  VtCell& At(int row, int col);
  VtCell Blank() const;
  void Index();
  void ReverseIndex();
  void ScrollUp(int top, int bottom);
  void ScrollDown(int top, int bottom);
  void EraseCells(int row, int from_col, int to_col);  // to_col exclusive
  void ClearScreen();

  VtOptions options_;
  int rows_;
  int columns_;
  std::vector<VtCell> cells_;
  std::vector<VtCell> main_cells_;  // the main screen while the alternate one shows
  bool alternate_ = false;
  Cursor cursor_;
  // DECSC's cursor, one for each screen as xterm and tmux keep it: the
  // alternate screen's leaves the one 1049 brings back on leaving it.
  Cursor saved_;
  Cursor alternate_saved_;
  int top_ = 0;
  int bottom_;
  bool keypad_application_ = false;
  std::map<int, bool> private_modes_;

  State state_ = State::kGround;
  std::string sequence_;   // the escape sequence so far, for unknown()
  char32_t utf8_ = 0;      // the character being decoded
  int utf8_left_ = 0;      // continuation bytes still to come
  char charset_slot_ = 0;  // '(' or ')' of a designation under way
  // The graphic character written last, as received (before the
  // line-drawing set maps it), while nothing else came after it: what REP
  // repeats. 0: none.
  char32_t last_graphic_ = 0;

  int region_scrolls_ = 0;
  int screen_scrolls_ = 0;
  int bells_ = 0;
  std::vector<std::string> unknown_;
};

}  // namespace quentaro::test_support
