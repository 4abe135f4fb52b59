// The terminal's terminfo description, through libtinfo alone (setupterm,
// tigetstr/tigetnum/tigetflag, tiparm): the capabilities the terminal code
// draws with, and their expansion with parameters. No curses screen; the
// terminal code decides what to send.
#pragma once

#include <optional>
#include <string>

namespace quentaro::host {

// String capabilities by their terminfo names; empty where the description
// has none. Padding ($<5>) is taken out: it paces real serial lines.
struct TerminfoDescription {
  std::string smcup, rmcup;            // alternate screen
  std::string civis, cnorm;            // cursor hidden, normal
  std::string smkx, rmkx;              // keypad transmit mode
  std::string cup, home, cr;           // absolute motion, carriage return
  std::string cuu1, cud1, cuf1, cub1;  // one cell up, down, right, left
  std::string cuu, cud, cuf, cub;      // n cells
  std::string hpa, vpa;                // column, row
  std::string clear, el, ech;          // erase screen, to end of line, n cells
  std::string csr, ind, ri;            // scroll region, scroll up, down
  std::string sgr, sgr0;               // attributes at once, all off
  std::string bold, blink, rev;        // single attributes on
  std::string setaf, setab;            // ANSI foreground, background
  std::string enacs;                   // makes the line-drawing set reachable
  std::string smacs, rmacs, acsc;      // line-drawing set
  std::string bel;                     // bell
  std::string kmous, mouse_mode;       // mouse report prefix; XM (on/off)
  int line_count = -1;                 // lines, cols: where no window size is told
  int column_count = -1;
  int colours = -1;           // colors
  int colour_pairs = -1;      // pairs
  bool auto_margins = false;  // am
  bool wrap_glitch = false;   // xenl: no wrap until the next character
};

// Loads the description of $TERM for standard output (setupterm). Nothing
// when terminfo does not know the terminal type.
std::optional<TerminfoDescription> LoadTerminfo();

// A parameterised capability with its parameters (tiparm), padding taken
// out; empty when the capability is.
std::string TerminfoExpand(const std::string& capability, int p1 = 0, int p2 = 0, int p3 = 0,
                           int p4 = 0, int p5 = 0, int p6 = 0, int p7 = 0, int p8 = 0, int p9 = 0);

// The capability without its padding.
std::string WithoutPadding(const std::string& capability);

}  // namespace quentaro::host
