#include "host/terminal/key_decoder.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "dos/cp437.h"
#include "platform/key_codes.h"

namespace quentaro::host {

namespace {

constexpr std::uint8_t kEscByte = 0x1B;
// A sequence still unfinished at this length ends there, so a stream of
// parameter bytes cannot make the decoder hold on to more; it is cut at the
// same byte however the input was split into reads.
constexpr std::size_t kLongestSequenceBytes = 64;
constexpr int kDefaultEscapeDelayMs = 25;
constexpr int kLongestEscapeDelayMs = 10000;

std::uint8_t At(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// ECMA-48 control sequence bytes.
bool IsParameter(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsPrintable(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }

struct Utf8Char {
  enum class Status { kChar, kNeedMore, kInvalid };
  Status status = Status::kInvalid;
  std::size_t length = 1;  // kChar: the bytes of the character; kInvalid: the bytes to drop
  char32_t ch = 0;
};

// One UTF-8 character at the front of s; overlong forms, surrogates and
// code points past U+10FFFF are invalid.
Utf8Char ReadUtf8(std::string_view s) {
  const std::uint8_t lead = At(s, 0);
  if (lead < 0x80) return {Utf8Char::Status::kChar, 1, lead};
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  char32_t ch = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    ch = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    ch = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    ch = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {Utf8Char::Status::kInvalid, 1, 0};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= s.size()) return {Utf8Char::Status::kNeedMore, i, 0};
    const std::uint8_t b = At(s, i);
    if (b < low || b > high) return {Utf8Char::Status::kInvalid, i, 0};
    low = 0x80;
    high = 0xBF;
    ch = (ch << 6) | (b & 0x3F);
  }
  return {Utf8Char::Status::kChar, length, ch};
}

// The length of the escape sequence at the front of s (s[0] is ESC), or
// nothing while it may go on. quiet: no more bytes are coming soon, so an
// unfinished sequence ends where the input ends.
std::optional<std::size_t> EscapeLength(std::string_view s, bool quiet, bool utf8,
                                        std::size_t longest = kLongestSequenceBytes) {
  s = s.substr(0, longest);
  const std::size_t n = s.size();
  const auto held = [&]() -> std::optional<std::size_t> {
    if (quiet || n == longest) return n;
    return std::nullopt;
  };
  if (n == 1) return held();
  const std::uint8_t second = At(s, 1);
  if (second == '[' || second == 'O') {
    if (n == 2) return held();
    if (second == '[' && At(s, 2) == 'M') {
      // xterm's classic mouse report: three raw bytes follow.
      return n >= 6 ? std::optional<std::size_t>{6} : held();
    }
    if (second == '[' && At(s, 2) == '[') {
      // The Linux console's F1-F5: ESC [ [ and a letter.
      if (n == 3) return held();
      return IsFinal(At(s, 3)) ? 4 : 3;
    }
    std::size_t i = 2;
    while (i < n && IsParameter(At(s, i))) ++i;
    // SS3 sequences (ESC O) carry no intermediates.
    while (second == '[' && i < n && IsIntermediate(At(s, i))) ++i;
    if (i == n) return held();
    if (IsFinal(At(s, i))) return i + 1;
    // A byte that cannot belong ends the sequence before it.
    return i;
  }
  if (second == kEscByte) {
    // ESC and a whole key sequence: Alt with that key, as some terminals
    // send it. ESC ESC followed by anything else is Esc, then the rest.
    if (n == 2) return quiet ? std::optional<std::size_t>{1} : held();
    if (At(s, 2) != '[' && At(s, 2) != 'O') return 1;
    const auto inner = EscapeLength(s.substr(1), quiet, utf8, longest - 1);
    if (!inner) return std::nullopt;
    return 1 + *inner;
  }
  if (second >= 0x80 && utf8) {
    const Utf8Char c = ReadUtf8(s.substr(1));
    if (c.status == Utf8Char::Status::kNeedMore) return held();
    return 1 + c.length;
  }
  return 2;
}

struct CommonSequence {
  const char* bytes;
  std::uint16_t key;
};

// What the PC's keys send in the encodings of the common terminals: xterm
// (CSI and SS3 forms of the cursor keys, Home and End), the VT220 editing
// keys (tmux, screen and the Linux console send Home and End as Find and
// Select), rxvt, the Linux console's F1-F5, and Ctrl+End in the modifier
// forms (CSI 1;5F, CSI 4;5~, rxvt's CSI 8^, the SS3 and CSI forms of older
// xterms). A terminal described as one type often sends another's keys
// (xterm-256color inside tmux, vt100 in a modern window), so these are known
// whatever TERM says; the description's own bindings come first.
// clang-format off
constexpr CommonSequence kCommonSequences[] = {
    {"\033[A",    platform::key::Extended(platform::key::kUp)},
    {"\033OA",    platform::key::Extended(platform::key::kUp)},
    {"\033[B",    platform::key::Extended(platform::key::kDown)},
    {"\033OB",    platform::key::Extended(platform::key::kDown)},
    {"\033[C",    platform::key::Extended(platform::key::kRight)},
    {"\033OC",    platform::key::Extended(platform::key::kRight)},
    {"\033[D",    platform::key::Extended(platform::key::kLeft)},
    {"\033OD",    platform::key::Extended(platform::key::kLeft)},
    {"\033[H",    platform::key::Extended(platform::key::kHome)},
    {"\033OH",    platform::key::Extended(platform::key::kHome)},
    {"\033[1~",   platform::key::Extended(platform::key::kHome)},
    {"\033[7~",   platform::key::Extended(platform::key::kHome)},   // rxvt
    {"\033[F",    platform::key::Extended(platform::key::kEnd)},
    {"\033OF",    platform::key::Extended(platform::key::kEnd)},
    {"\033[4~",   platform::key::Extended(platform::key::kEnd)},
    {"\033[8~",   platform::key::Extended(platform::key::kEnd)},    // rxvt
    {"\033[2~",   platform::key::Extended(platform::key::kIns)},
    {"\033[3~",   platform::key::Extended(platform::key::kDel)},
    {"\033[5~",   platform::key::Extended(platform::key::kPgUp)},
    {"\033[6~",   platform::key::Extended(platform::key::kPgDn)},
    {"\033OP",    platform::key::Extended(platform::key::kF1)},
    {"\033OQ",    platform::key::Extended(platform::key::kF2)},
    {"\033OR",    platform::key::Extended(platform::key::kF3)},
    {"\033OS",    platform::key::Extended(platform::key::kF4)},
    {"\033[11~",  platform::key::Extended(platform::key::kF1)},    // rxvt, VT220-style xterm
    {"\033[12~",  platform::key::Extended(platform::key::kF2)},
    {"\033[13~",  platform::key::Extended(platform::key::kF3)},
    {"\033[14~",  platform::key::Extended(platform::key::kF4)},
    {"\033[[A",   platform::key::Extended(platform::key::kF1)},    // the Linux console
    {"\033[[B",   platform::key::Extended(platform::key::kF2)},
    {"\033[[C",   platform::key::Extended(platform::key::kF3)},
    {"\033[[D",   platform::key::Extended(platform::key::kF4)},
    {"\033[[E",   platform::key::Extended(platform::key::kF5)},
    {"\033[15~",  platform::key::Extended(platform::key::kF5)},
    {"\033[17~",  platform::key::Extended(platform::key::kF6)},
    {"\033[18~",  platform::key::Extended(platform::key::kF7)},
    {"\033[19~",  platform::key::Extended(platform::key::kF8)},
    {"\033[20~",  platform::key::Extended(platform::key::kF9)},
    {"\033[21~",  platform::key::Extended(platform::key::kF10)},
    {"\033[23~",  platform::key::Extended(platform::key::kF11)},
    {"\033[24~",  platform::key::Extended(platform::key::kF12)},
    {"\033[1;5F", platform::key::Extended(platform::key::kCtrlEnd)},
    {"\033[4;5~", platform::key::Extended(platform::key::kCtrlEnd)},
    {"\033[8;5~", platform::key::Extended(platform::key::kCtrlEnd)},
    {"\033[8^",   platform::key::Extended(platform::key::kCtrlEnd)},  // rxvt
    {"\033[4^",   platform::key::Extended(platform::key::kCtrlEnd)},
    {"\033[5F",   platform::key::Extended(platform::key::kCtrlEnd)},  // older xterms
    {"\033O5F",   platform::key::Extended(platform::key::kCtrlEnd)},
};
// clang-format on

std::uint16_t AltKey(std::uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return platform::key::Extended(platform::key::kAltLetter[ch - 'a']);
  if (ch >= 'A' && ch <= 'Z') return platform::key::Extended(platform::key::kAltLetter[ch - 'A']);
  if (ch >= '1' && ch <= '9')
    return platform::key::Extended(static_cast<std::uint8_t>(platform::key::kAlt1 + ch - '1'));
  if (ch == '0') return platform::key::Extended(platform::key::kAlt0);
  if (ch == '-') return platform::key::Extended(platform::key::kAltMinus);
  if (ch == '=') return platform::key::Extended(platform::key::kAltEquals);
  return platform::key::kUnnamed;
}

// Mouse report button field (xterm): the low two bits name the button
// (3: none, or a release in the classic form), 32 marks motion, 64 and 128
// the wheel and the extra buttons.
constexpr int kReportButtonMask = 3;
constexpr int kReportNoButton = 3;
constexpr int kReportMotion = 32;
constexpr int kReportWheelOrExtra = 64 | 128;

std::uint16_t ButtonBit(int button) {
  if (button == 0) return 1;  // left
  if (button == 2) return 2;  // right
  return 0;                   // the middle button plays no part
}

}  // namespace

KeyDecoder::KeyDecoder(std::vector<KeySequence> sequences, int escape_delay_ms, bool utf8)
    : escape_delay_ms_(std::max(escape_delay_ms, 0)), utf8_(utf8) {
  for (KeySequence& s : sequences) {
    // Only escape sequences: single bytes keep their fixed meaning, so a
    // description's kcud1=^J cannot take Enter away.
    if (s.bytes.size() < 2 || static_cast<std::uint8_t>(s.bytes[0]) != kEscByte) continue;
    sequences_.emplace(std::move(s.bytes), s.key);
  }
  // After the given ones, which win where they bind the same bytes.
  for (const CommonSequence& s : kCommonSequences) sequences_.emplace(s.bytes, s.key);
}

void KeyDecoder::Feed(std::span<const std::uint8_t> bytes, std::int64_t now_ms) {
  Tick(now_ms);
  if (bytes.empty()) return;
  pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  last_byte_ms_ = now_ms;
  Decode(false);
}

void KeyDecoder::Tick(std::int64_t now_ms) {
  if (!pending_.empty() && now_ms - last_byte_ms_ >= escape_delay_ms_) Decode(true);
}

int KeyDecoder::TimeoutMs(std::int64_t now_ms) const {
  if (pending_.empty()) return -1;
  const std::int64_t left = last_byte_ms_ + escape_delay_ms_ - now_ms;
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
}

void KeyDecoder::Decode(bool quiet) {
  const std::string_view all = pending_;
  std::size_t done = 0;
  while (done < all.size()) {
    const std::size_t taken = DecodeOne(all.substr(done), quiet);
    if (taken == 0) break;
    done += taken;
  }
  pending_.erase(0, done);
}

std::size_t KeyDecoder::DecodeOne(std::string_view input, bool quiet) {
  const std::uint8_t first = At(input, 0);
  if (first == kEscByte) {
    const auto length = EscapeLength(input, quiet, utf8_);
    if (!length) return 0;
    Escape(input.substr(0, *length));
    return *length;
  }
  if (first < 0x80 || !utf8_) {
    Byte(first);
    return 1;
  }
  const Utf8Char c = ReadUtf8(input);
  switch (c.status) {
    case Utf8Char::Status::kNeedMore:
      // A character cut off by the quiet is dropped with its bytes.
      return quiet ? input.size() : 0;
    case Utf8Char::Status::kInvalid:
      return c.length;
    case Utf8Char::Status::kChar:
      break;
  }
  // Characters code page 437 has no glyph for cannot be typed.
  if (const auto code = dos::UnicodeToCp437(c.ch)) Key(platform::key::Plain(*code));
  return c.length;
}

void KeyDecoder::Byte(std::uint8_t byte) {
  switch (byte) {
    case '\r':
    case '\n':
      return Key(platform::key::Plain(platform::key::kEnter));
    case 0x7F:
    case 0x08:
      return Key(platform::key::Plain(platform::key::kBackspace));
    case 0x0C:  // Ctrl-L
      events_.push_back({.kind = TerminalEvent::Kind::kRepaint});
      return;
    case 0x03:  // Ctrl-C
    case 0x1A:  // Ctrl-Z
    case 0x1C:  // Ctrl-backslash
      // The terminal turns these into signals; should one come through as a
      // byte, it is no character for a field.
      return Key(platform::key::kUnnamed);
    default:
      break;
  }
  if (byte < 0x80) return Key(platform::key::Plain(byte));
  // One byte a character: ISO 8859-1 bytes are their own code points.
  if (const auto code = dos::UnicodeToCp437(byte)) Key(platform::key::Plain(*code));
}

void KeyDecoder::Escape(std::string_view sequence) {
  if (sequence.size() == 1) return Key(platform::key::Plain(platform::key::kEsc));
  if (const auto it = sequences_.find(sequence); it != sequences_.end()) return Key(it->second);
  if (sequence[1] == '[' && sequence.size() == 6 && sequence[2] == 'M') {
    const auto byte = [&](std::size_t i) { return static_cast<int>(At(sequence, i)) - 32; };
    Mouse(byte(3) & 0xFF, byte(4), byte(5), false);
    return;
  }
  if (sequence[1] == '[' && SgrMouse(sequence)) return;
  if (sequence.size() == 2 && IsPrintable(At(sequence, 1))) return Key(AltKey(At(sequence, 1)));
  Key(platform::key::kUnnamed);
}

// xterm's SGR mouse report: ESC [ < button ; column ; row, then M for a press
// or motion and m for a release.
bool KeyDecoder::SgrMouse(std::string_view sequence) {
  if (sequence.size() < 4 || sequence[2] != '<') return false;
  const char final_byte = sequence.back();
  if (final_byte != 'M' && final_byte != 'm') return false;
  std::string_view fields = sequence.substr(3, sequence.size() - 4);
  int values[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = i < 2 ? fields.find(';') : fields.size();
    if (end == std::string_view::npos || end == 0 || end > 5) return false;
    const auto [ptr, error] = std::from_chars(fields.data(), fields.data() + end, values[i]);
    if (error != std::errc{} || ptr != fields.data() + end) return false;
    fields.remove_prefix(i < 2 ? end + 1 : end);
  }
  Mouse(values[0], values[1], values[2], final_byte == 'm');
  return true;
}

void KeyDecoder::Mouse(int report, int col_1, int row_1, bool release) {
  // The wheel and the extra buttons are no part of the PC's mouse.
  if (report & kReportWheelOrExtra) return;
  const int button = report & kReportButtonMask;
  if (report & kReportMotion) {
    // Motion says which button is held, so a lost release mends itself.
    if (button == kReportNoButton) {
      mouse_buttons_ = 0;
    } else {
      mouse_buttons_ |= ButtonBit(button);
    }
  } else if (release) {
    mouse_buttons_ &= static_cast<std::uint16_t>(~ButtonBit(button));
  } else if (button == kReportNoButton) {
    // The classic report's release does not say which button it was.
    mouse_buttons_ = 0;
  } else {
    mouse_buttons_ |= ButtonBit(button);
  }
  events_.push_back({.kind = TerminalEvent::Kind::kMouse,
                     .mouse_row = std::max(row_1 - 1, 0),
                     .mouse_col = std::max(col_1 - 1, 0),
                     .mouse_buttons = mouse_buttons_});
}

void KeyDecoder::Key(std::uint16_t key) {
  events_.push_back({.kind = TerminalEvent::Kind::kKey, .key = key});
}

int EscapeDelayMs() {
  const char* value = std::getenv("ESCDELAY");
  if (value == nullptr) return kDefaultEscapeDelayMs;
  const std::string_view text = value;
  int delay_ms = 0;
  const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), delay_ms);
  if (text.empty() || error != std::errc{} || ptr != text.data() + text.size() || delay_ms < 0 ||
      delay_ms > kLongestEscapeDelayMs) {
    return kDefaultEscapeDelayMs;
  }
  return delay_ms;
}

}  // namespace quentaro::host
