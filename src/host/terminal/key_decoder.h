// The terminal's input bytes as PC keystrokes, mouse reports and repaint
// requests. KeyDecoder is pure: it is fed the bytes read and the time they
// came, and never reads, sleeps or touches a screen; the terminal owns the
// reading and the waiting. TerminfoKeySequences takes the key sequences from
// the terminal's terminfo description (setupterm, not the curses screen).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quentaro::host {

// A byte string a key sends, and the keystroke it stands for as INT 16h
// returns it in AX (scan << 8 | ascii; see platform/key_codes.h).
struct KeySequence {
  std::string bytes;
  std::uint16_t key = 0;
};

struct TerminalEvent {
  enum class Kind {
    kKey,      // a keystroke: key
    kMouse,    // a mouse report: the pointer and the buttons after it
    kRepaint,  // Ctrl-L: the user asks for the whole screen to be sent again
  };
  Kind kind = Kind::kKey;
  std::uint16_t key = 0;
  int mouse_row = 0;  // 0-based cell of the pointer
  int mouse_col = 0;
  std::uint16_t mouse_buttons = 0;  // held: bit 0 left, bit 1 right
  bool operator==(const TerminalEvent&) const = default;
};

// Every complete escape sequence is one event: a known one is its key, a
// mouse report is a mouse event, any other (F13, a modifier combination, a
// paste bracket) is key::kUnnamed, never Esc and letters. ESC with a
// character in the same burst is Alt with that character. A lone ESC is Esc
// once the input has been quiet for the escape delay. CR and LF are Enter,
// DEL and BS Backspace; text is turned into code page 437.
class KeyDecoder {
 public:
  // sequences: what each key sends; where two entries have the same bytes
  // the first counts. The common terminals' encodings of the PC keys (xterm,
  // VT220, rxvt, the Linux console, screen and tmux; SS3 and CSI forms;
  // Ctrl+End with its modifier parameter) are known besides, where
  // sequences binds their bytes to no other key. utf8: the terminal sends UTF-8 (else one byte is
  // one character, taken as ISO 8859-1).
  KeyDecoder(std::vector<KeySequence> sequences, int escape_delay_ms, bool utf8);

  // Bytes read from the terminal at now_ms (a monotonic clock). Input left
  // from before that has been quiet for the escape delay is completed first.
  void Feed(std::span<const std::uint8_t> bytes, std::int64_t now_ms);
  // Completes the input held back (a lone ESC, a cut-off sequence) once the
  // escape delay has passed since its last byte.
  void Tick(std::int64_t now_ms);
  // Milliseconds until Tick has something to complete (0: now); -1 while
  // nothing is held back.
  int TimeoutMs(std::int64_t now_ms) const;

  // Decoded events, oldest first; the caller takes them off the front.
  std::deque<TerminalEvent>& events() { return events_; }

  // The mouse buttons held after the last report.
  std::uint16_t mouse_buttons() const { return mouse_buttons_; }

 private:
  // Decodes from the front of pending_ as far as the bytes allow; with
  // quiet, input held back is completed as it stands.
  void Decode(bool quiet);
  // Handles the event at the front of input and returns the bytes it took;
  // 0 when more bytes are needed to know.
  std::size_t DecodeOne(std::string_view input, bool quiet);
  void Byte(std::uint8_t byte);
  void Escape(std::string_view sequence);
  bool SgrMouse(std::string_view sequence);
  void Mouse(int report, int col_1, int row_1, bool release);
  void Key(std::uint16_t key);

  std::map<std::string, std::uint16_t, std::less<>> sequences_;
  int escape_delay_ms_;
  bool utf8_;
  std::string pending_;
  std::int64_t last_byte_ms_ = 0;
  std::uint16_t mouse_buttons_ = 0;
  std::deque<TerminalEvent> events_;
};

// The key sequences of the terminal that setupterm() set up: every key
// capability the program uses, found by capability name (kEND5 included;
// the VT220's Find and Select as Home and End; F13 and up as no PC key),
// the other cursor-key mode of each cursor key, and the PC keypad of
// application mode (ESC O M Enter, ESC O p..y digits, ESC O j..o operators)
// first, whatever the description says of them.
std::vector<KeySequence> TerminfoKeySequences();
// The same for the terminal type term, looked up on its own and let go
// again; the current terminal stays as it was. Nothing when terminfo does not
// know term.
std::optional<std::vector<KeySequence>> TerminfoKeySequences(const char* term);

// ESCDELAY in milliseconds when it is set to a number from 0 to 10000, else
// 25.
int EscapeDelayMs();

}  // namespace quentaro::host
