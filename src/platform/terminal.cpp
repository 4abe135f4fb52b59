#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/terminal.h"

#include <curses.h>
#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/cp437.h"
#include "platform/signals.h"

namespace quentaro::platform {

namespace {

// PC colour number -> terminal colour: the PC counts blue as 1 and brown as
// 6, the terminal's ANSI order has blue at 4 and yellow/brown at 3.
// clang-format off
constexpr std::array<short, 8> kPcToTerminal = {
    0,  // black
    4,  // blue
    2,  // green
    6,  // cyan
    1,  // red
    5,  // magenta
    3,  // brown
    7,  // light grey
};
// clang-format on

// The line-drawing set for frames and shades where the locale cannot show
// the real glyphs.
chtype AcsFor(std::uint8_t code) {
  switch (code) {
    case 179:
    case 186:
      return ACS_VLINE;
    case 196:
    case 205:
      return ACS_HLINE;
    case 218:
    case 201:
    case 213:
    case 214:
      return ACS_ULCORNER;
    case 191:
    case 187:
    case 184:
    case 183:
      return ACS_URCORNER;
    case 192:
    case 200:
    case 212:
    case 211:
      return ACS_LLCORNER;
    case 217:
    case 188:
    case 190:
    case 189:
      return ACS_LRCORNER;
    case 194:
    case 203:
    case 209:
    case 210:
      return ACS_TTEE;
    case 193:
    case 202:
    case 207:
    case 208:
      return ACS_BTEE;
    case 195:
    case 204:
    case 198:
    case 199:
      return ACS_LTEE;
    case 180:
    case 185:
    case 181:
    case 182:
      return ACS_RTEE;
    case 197:
    case 206:
    case 215:
    case 216:
      return ACS_PLUS;
    case 176:
      return ACS_BOARD;
    case 177:
    case 178:
      return ACS_CKBOARD;
    case 219:
    case 220:
    case 221:
    case 222:
    case 223:
      return ACS_BLOCK;
    case 16:
      return ACS_RARROW;
    case 17:
      return ACS_LARROW;
    case 24:
    case 30:
      return ACS_UARROW;
    case 25:
    case 31:
      return ACS_DARROW;
    default:
      break;
  }
  if (code >= 32 && code < 127) return code;
  return code == 0 || code == 255 ? ' ' : '?';
}

void WriteControl(const char* sequence) {
  const std::size_t n = std::strlen(sequence);
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, sequence, n);
}

// xterm "any event" mouse tracking: ncurses asks only for button events.
constexpr const char* kMotionOn = "\033[?1003h";
constexpr const char* kMotionOff = "\033[?1003l";

}  // namespace

Terminal::Terminal(TerminalOptions options) : options_(options) {}

Terminal::~Terminal() { Stop(); }

bool Terminal::Start() {
  if (started_) return true;
  const char* codeset = std::setlocale(LC_CTYPE, nullptr);
  const std::string locale = codeset ? codeset : "";
  utf8_ = locale.find("UTF-8") != std::string::npos || locale.find("utf8") != std::string::npos ||
          locale.find("UTF8") != std::string::npos || locale.find("utf-8") != std::string::npos;
  // newterm rather than initscr: an unknown terminal type is reported by
  // the program, not by curses ending the process.
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) return false;
  set_term(screen_);
  started_ = true;
  // cbreak, not raw: the terminal's interrupt, quit and suspend keys keep
  // raising their signals instead of arriving as characters.
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);

  colour_ = !options_.monochrome && has_colors();
  if (colour_) {
    start_color();
    if (COLORS < 8) {
      colour_ = false;
    } else {
      bright_by_bold_ = COLORS < 16;
      // 16 foregrounds x 8 backgrounds where the terminal has the pairs,
      // else 8 x 8 with bright foregrounds in bold.
      const int foregrounds = bright_by_bold_ || COLOR_PAIRS < 129 ? 8 : 16;
      bright_by_bold_ = foregrounds == 8;
      for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < foregrounds; ++fg) {
          const int pair = pair_base_ + fg + foregrounds * bg;
          if (pair >= COLOR_PAIRS) continue;
          const short terminal_fg = static_cast<short>(
              kPcToTerminal[static_cast<std::size_t>(fg % 8)] + (fg >= 8 ? 8 : 0));
          init_pair(static_cast<short>(pair), terminal_fg,
                    kPcToTerminal[static_cast<std::size_t>(bg)]);
        }
      }
    }
  }
  ctrl_end_code_ = key_defined("kEND5");
  // curses finds out whether the terminal has a mouse only when it is first
  // asked for mouse events: has_mouse() says no until mousemask() ran.
  if (options_.mouse &&
      mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON3_PRESSED | BUTTON3_RELEASED |
                    REPORT_MOUSE_POSITION,
                nullptr) != 0 &&
      has_mouse()) {
    mouseinterval(0);
    mouse_available_ = true;
    WriteControl(kMotionOn);
  }
  shown_valid_ = false;
  last_cells_.fill(0);
  for (std::size_t i = 0; i < last_cells_.size(); i += 2) {
    last_cells_[i] = ' ';
    last_cells_[i + 1] = 0x07;
  }
  too_small_ = !LargeEnough();
  return true;
}

void Terminal::Stop() {
  if (!started_) return;
  started_ = false;
  if (mouse_available_) {
    WriteControl(kMotionOff);
    mousemask(0, nullptr);
  }
  curs_set(1);
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
}

bool Terminal::LargeEnough() const { return LINES >= kScreenRows && COLS >= kScreenColumns; }

void Terminal::ShowEnlargeRequest() {
  erase();
  attrset(A_NORMAL);
  mvaddstr(0, 0, "Quentaro needs 80 x 25.");
  mvaddstr(1, 0, "Please enlarge the terminal.");
  curs_set(0);
  refresh();
}

void Terminal::Repaint() {
  shown_valid_ = false;
  clearok(stdscr, TRUE);
  Present(last_cells_, cursor_row_, cursor_col_, cursor_visible_);
}

void Terminal::Present(std::span<const std::uint8_t, kDisplayBytes> cells, int cursor_row,
                       int cursor_col, bool cursor_visible) {
  if (!started_) return;
  std::memcpy(last_cells_.data(), cells.data(), cells.size());
  cursor_row_ = cursor_row;
  cursor_col_ = cursor_col;
  cursor_visible_ = cursor_visible;
  if (!LargeEnough()) {
    too_small_ = true;
    ShowEnlargeRequest();
    return;
  }
  if (too_small_) {
    too_small_ = false;
    shown_valid_ = false;
    erase();
  }
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    const std::uint8_t ch = cells[i];
    const std::uint8_t attr = cells[i + 1];
    if (shown_valid_ && shown_[i] == ch && shown_[i + 1] == attr) continue;
    shown_[i] = ch;
    shown_[i + 1] = attr;
    const int row = static_cast<int>(i / 2) / kScreenColumns;
    const int col = static_cast<int>(i / 2) % kScreenColumns;
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    attr_t attrs = A_NORMAL;
    short pair = 0;
    if (attr & 0x80) attrs |= A_BLINK;
    if (colour_) {
      const int foregrounds = bright_by_bold_ ? 8 : 16;
      pair = static_cast<short>(pair_base_ + (bright_by_bold_ ? fg % 8 : fg) + foregrounds * bg);
      if (bright_by_bold_ && fg >= 8) attrs |= A_BOLD;
    } else {
      // Monochrome: a light background is reverse video, a bright
      // foreground bold.
      if (bg != 0) attrs |= A_REVERSE;
      if (fg >= 8) attrs |= A_BOLD;
    }
    if (utf8_) {
      wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(ch)), L'\0'};
      cchar_t cell;
      setcchar(&cell, text, attrs, pair, nullptr);
      mvadd_wch(row, col, &cell);
    } else {
      mvaddch(row, col, AcsFor(ch) | attrs | static_cast<chtype>(COLOR_PAIR(pair)));
    }
  }
  shown_valid_ = true;
  move(cursor_row - 1, cursor_col - 1);
  curs_set(cursor_visible ? 1 : 0);
  refresh();
}

bool Terminal::Wait(int timeout_ms) {
  TakeEvents();
  const bool mouse_unanswered = timeout_ms != 0 && std::exchange(mouse_news_, false);
  if (mouse_unanswered || !keys_.empty() || PendingSignal() != 0) return true;
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
  const nfds_t count = SignalWakeFd() >= 0 ? 2 : 1;
  const int ready = ::poll(fds, count, timeout_ms);
  if (count == 2 && (fds[1].revents & POLLIN)) {
    char drain[16];
    while (::read(SignalWakeFd(), drain, sizeof drain) > 0) {
    }
  }
  // A resize interrupts the poll; curses then reports it as a key.
  TakeEvents();
  if (timeout_ms != 0) mouse_news_ = false;
  return ready != 0;
}

void Terminal::TakeEvents() {
  if (!started_) return;
  for (;;) {
    wint_t ch = 0;
    const int result = wget_wch(stdscr, &ch);
    if (result == ERR) break;
    Decode(result, static_cast<unsigned int>(ch));
  }
}

void Terminal::Decode(int result, unsigned int ch) {
  auto extended = [this](int scan) {
    if (!too_small_) keys_.push_back(static_cast<std::uint16_t>(scan << 8));
  };
  auto plain = [this](int ascii) {
    if (!too_small_) keys_.push_back(static_cast<std::uint16_t>(ascii & 0xFF));
  };
  if (result == KEY_CODE_YES) {
    const int code = static_cast<int>(ch);
    if (code >= KEY_F(1) && code <= KEY_F(10)) return extended(59 + code - KEY_F(1));
    if (code == ctrl_end_code_ && code > 0) return extended(117);
    switch (code) {
      case KEY_HOME:
      case KEY_A1:
        return extended(71);
      case KEY_UP:
        return extended(72);
      case KEY_PPAGE:
      case KEY_A3:
        return extended(73);
      case KEY_LEFT:
        return extended(75);
      case KEY_RIGHT:
        return extended(77);
      case KEY_END:
      case KEY_C1:
        return extended(79);
      case KEY_DOWN:
        return extended(80);
      case KEY_NPAGE:
      case KEY_C3:
        return extended(81);
      case KEY_IC:
        return extended(82);
      case KEY_DC:
        return extended(83);
      case KEY_ENTER:
        return plain(13);
      case KEY_BACKSPACE:
        return plain(8);
      case KEY_RESIZE:
        return Repaint();
      case KEY_MOUSE:
        return HandleMouse();
      default:
        return;
    }
  }
  switch (ch) {
    case 12:  // Ctrl-L: the screen may have been spoilt by another program
      return Repaint();
    case 10:
    case 13:
      return plain(13);
    case 127:
    case 8:
      return plain(8);
    default:
      break;
  }
  if (ch < 32) return plain(static_cast<int>(ch));
  if (const auto code = UnicodeToCp437(static_cast<char32_t>(ch))) return plain(*code);
}

void Terminal::HandleMouse() {
  MEVENT event;
  while (getmouse(&event) == OK) {
    mouse_news_ = true;
    mouse_row_ = event.y;
    mouse_col_ = event.x;
    if (event.bstate & BUTTON1_PRESSED) mouse_buttons_ |= 1;
    if (event.bstate & BUTTON1_RELEASED) mouse_buttons_ &= static_cast<std::uint16_t>(~1u);
    if (event.bstate & BUTTON3_PRESSED) mouse_buttons_ |= 2;
    if (event.bstate & BUTTON3_RELEASED) mouse_buttons_ &= static_cast<std::uint16_t>(~2u);
  }
}

void Terminal::Bell() {
  if (started_) beep();
}

}  // namespace quentaro::platform
