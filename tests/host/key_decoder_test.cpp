/*
 * Checks how bytes read from a terminal become PC key, mouse and repaint events. Small helpers
 * build the expected events, and Decode plays a list of reads into a KeyDecoder on a made-up
 * clock, lets the delay run out and takes the events away. No test sleeps: the decoder is told the
 * time through Feed, Tick and TimeoutMs. It keeps unfinished sequences and held mouse buttons
 * between reads, so the table-driven tests build a new decoder for each case.
 */
#include "host/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/key_codes.h"

namespace quentaro::host {

// Failures show events by what they are, not as bytes.
void PrintTo(const TerminalEvent& e, std::ostream* os) {
  // Has no default branch, so a compiler that warns about unhandled enumerators can point here
  // when a new kind is added.
  switch (e.kind) {
    case TerminalEvent::Kind::kKey:
      *os << "key(ascii " << (e.key & 0xFF) << ", scan " << (e.key >> 8) << ")";
      return;
    case TerminalEvent::Kind::kMouse:
      *os << "mouse(row " << e.mouse_row << ", col " << e.mouse_col << ", buttons "
          << e.mouse_buttons << ")";
      return;
    case TerminalEvent::Kind::kRepaint:
      *os << "repaint";
      return;
  }
}

namespace {

// Leaves the mouse fields at their defaults. Events are compared whole, so a key event from the
// decoder has to leave them there too.
TerminalEvent Key(std::uint16_t key) { return {.kind = TerminalEvent::Kind::kKey, .key = key}; }
TerminalEvent Ext(std::uint8_t scan) { return Key(platform::key::Extended(scan)); }
TerminalEvent Ch(char ascii) { return Key(platform::key::Plain(static_cast<std::uint8_t>(ascii))); }
TerminalEvent Cp437(std::uint8_t code) { return Key(platform::key::Plain(code)); }
TerminalEvent Unnamed() { return Key(platform::key::kUnnamed); }
TerminalEvent Esc() { return Key(platform::key::Plain(platform::key::kEsc)); }
// Takes small letters only: the letter's distance from 'a' is the index into the scan code table,
// so 'd' reads entry 3. Alt with a capital is expected as the same key, since the table has one
// code per letter.
TerminalEvent Alt(char letter) {
  return Ext(platform::key::kAltLetter[static_cast<std::size_t>(letter - 'a')]);
}
// Row and column count from 0. In buttons, 1 is the left button, 2 the right, and 3 both held
// together.
TerminalEvent Mouse(int row, int col, std::uint16_t buttons) {
  return {.kind = TerminalEvent::Kind::kMouse,
          .mouse_row = row,
          .mouse_col = col,
          .mouse_buttons = buttons};
}

// Only a view: the string must outlive its use. A temporary made in a call such as
// Feed(Bytes("q"), 110) lives until that call has returned, which is long enough as long as the
// span is not stored.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The Esc delay given to most decoders here. The gaps between reads in the tables are chosen to
// lie below or above it.
constexpr int kDelayMs = 25;

// Feeds each read gap_ms after the one before, then lets the input go quiet.
std::vector<TerminalEvent> Decode(KeyDecoder& decoder, const std::vector<std::string>& reads,
                                  int gap_ms = 1) {
  // An arbitrary start; only differences between times matter.
  std::int64_t now_ms = 1000;
  for (const std::string& read : reads) {
    decoder.Feed(Bytes(read), now_ms);
    now_ms += gap_ms;
  }
  // Ten delays after the last read, whatever is still held back has to come out: a lone ESC as the
  // Esc key, a sequence that was cut off as an unnamed key.
  decoder.Tick(now_ms + 10 * kDelayMs);
  // Copied before the clear, so that the caller owns the events and the same decoder can go
  // through Decode again without returning old ones.
  std::vector<TerminalEvent> events(decoder.events().begin(), decoder.events().end());
  decoder.events().clear();
  return events;
}

// What the program sees for what each terminal sends, with the sequence
// table that terminal's own terminfo description gives.
TEST(KeyDecoderTest, TerminalsSendKeysAsThePcGivesThem) {
  // TERM names separated by blanks. The loop below compares whole words, so "screen" does not
  // match a longer name that begins with it.
  constexpr const char* kAll = "xterm-256color tmux-256color screen linux";
  struct Case {
    const char* name;
    const char* terms;
    std::vector<std::string> reads;
    std::vector<TerminalEvent> expected;
    // With 1 ms between reads the pieces of a split sequence join, as 1 is below the 25 ms delay.
    // With 100 ms an ESC expires before the next read. Decode does not call Tick between reads, so
    // Feed itself has to settle the expired ESC from the time it is given.
    int gap_ms = 1;
  };
  // An octal escape ends after three digits, so "\0335" is ESC followed by the character 5. The
  // unknown sequence "\033[99;1 q" ends at its q, which leaves z as text. In the last case a new
  // ESC cuts off what came before: "\033[[" becomes one unnamed key, while "\033O" is read as
  // Alt+O. In the UTF-8 case the euro sign has no place in code page 437 and gives no event, so
  // five characters make four keys.
  const Case cases[] = {
      {"keypad Enter", kAll, {"\033OM"}, {Ch('\r')}},
      {"keypad digits", kAll, {"\033Op\033Oq\033Ow\033Oy"}, {Ch('0'), Ch('1'), Ch('7'), Ch('9')}},
      {"keypad operators",
       kAll,
       {"\033Ok\033Om\033Oj\033Oo\033On"},
       {Ch('+'), Ch('-'), Ch('*'), Ch('/'), Ch('.')}},
      {"Alt+letters", kAll, {"\033d", "\033X"}, {Alt('d'), Alt('x')}, 30},
      {"Alt+digit", kAll, {"\0335"}, {Ext(platform::key::kAlt1 + 4)}},
      {"Alt+punctuation", kAll, {"\033;"}, {Unnamed()}},
      {"F11 F12", kAll, {"\033[23~\033[24~"}, {Ext(platform::key::kF11), Ext(platform::key::kF12)}},
      {"Shift+Up, Ctrl+Right", kAll, {"\033[1;2A\033[1;5C"}, {Unnamed(), Unnamed()}},
      {"Alt+Up sent as ESC and the key", kAll, {"\033\033[A"}, {Unnamed()}},
      {"paste brackets", kAll, {"\033[200~ab\033[201~"}, {Unnamed(), Ch('a'), Ch('b'), Unnamed()}},
      {"unknown control sequence", kAll, {"\033[99;1 qz"}, {Unnamed(), Ch('z')}},
      {"lone Esc", kAll, {"\033"}, {Esc()}},
      {"two Esc", kAll, {"\033\033"}, {Esc(), Esc()}},
      {"Esc, a letter after the delay", kAll, {"\033", "d"}, {Esc(), Ch('d')}, 100},
      {"Esc, then an arrow", kAll, {"\033", "\033[B"}, {Esc(), Ext(platform::key::kDown)}, 100},
      {"arrows, normal mode",
       kAll,
       {"\033[A\033[B\033[C\033[D"},
       {Ext(platform::key::kUp), Ext(platform::key::kDown), Ext(platform::key::kRight),
        Ext(platform::key::kLeft)}},
      {"arrows, application mode",
       kAll,
       {"\033OA\033OB\033OC\033OD"},
       {Ext(platform::key::kUp), Ext(platform::key::kDown), Ext(platform::key::kRight),
        Ext(platform::key::kLeft)}},
      {"Ins Del PgUp PgDn",
       kAll,
       {"\033[2~\033[3~\033[5~\033[6~"},
       {Ext(platform::key::kIns), Ext(platform::key::kDel), Ext(platform::key::kPgUp),
        Ext(platform::key::kPgDn)}},
      {"Home End, xterm",
       kAll,
       {"\033OH\033OF\033[H\033[F"},
       {Ext(platform::key::kHome), Ext(platform::key::kEnd), Ext(platform::key::kHome),
        Ext(platform::key::kEnd)}},
      {"Home End, VT220 keys",
       kAll,
       {"\033[1~\033[4~"},
       {Ext(platform::key::kHome), Ext(platform::key::kEnd)}},
      {"F1 F5 F10",
       kAll,
       {"\033OP\033[15~\033[21~"},
       {Ext(platform::key::kF1), Ext(platform::key::kF5), Ext(platform::key::kF10)}},
      {"F1 F5 F10, console",
       kAll,
       {"\033[[A\033[[E\033[21~"},
       {Ext(platform::key::kF1), Ext(platform::key::kF5), Ext(platform::key::kF10)}},
      {"Ctrl+End",
       kAll,
       {"\033[1;5F\033[4;5~"},
       {Ext(platform::key::kCtrlEnd), Ext(platform::key::kCtrlEnd)}},
      {"Enter, Backspace", kAll, {"\r\n\x7f\b"}, {Ch('\r'), Ch('\r'), Ch('\b'), Ch('\b')}},
      {"UTF-8 text",
       kAll,
       {"a\xc3\xa4\xc3\xa9\xe2\x82\xac\xc3\x9f"},
       {Ch('a'), Cp437(0x84), Cp437(0x82), Cp437(0xE1)}},
      {"split sequences",
       kAll,
       {"\033[", "2", "4~", "\033", "O", "M", "\xc3", "\xa4"},
       {Ext(platform::key::kF12), Ch('\r'), Cp437(0x84)}},
      {"cut-off sequence", kAll, {"\033[1;5"}, {Unnamed()}},
      {"cut-off sequence, then an arrow",
       kAll,
       {"\033[[\033[A\033O\033OA"},
       {Unnamed(), Ext(platform::key::kUp), Alt('o'), Ext(platform::key::kUp)}},
  };
  // Each name needs an installed terminfo description; without one the test stops here rather than
  // run with an empty table.
  for (const char* term : {"xterm-256color", "tmux-256color", "screen", "linux"}) {
    const auto sequences = TerminfoKeySequences(term);
    ASSERT_TRUE(sequences.has_value()) << term;
    for (const Case& c : cases) {
      std::istringstream terms(c.terms);
      bool applies = false;
      for (std::string t; terms >> t;) applies = applies || t == term;
      if (!applies) continue;
      // A new decoder for each case, so that bytes held back or a state left by one case cannot
      // change the next.
      KeyDecoder decoder(*sequences, kDelayMs, true);
      EXPECT_EQ(Decode(decoder, c.reads, c.gap_ms), c.expected)
          << "case: " << c.name << ", TERM=" << term;
    }
  }
}

// Each common terminal's encoding of the PC keys reaches the program as the
// keys they are under every TERM, whichever terminal the description is of
// (xterm-256color inside tmux, vt100 in a modern window), and with no
// description at all.
TEST(KeyDecoderTest, EveryCommonEncodingIsKnownWhateverTermSays) {
  using platform::key::kCtrlEnd;
  using platform::key::kDel;
  using platform::key::kDown;
  using platform::key::kEnd;
  using platform::key::kF1;
  using platform::key::kF10;
  using platform::key::kF11;
  using platform::key::kF12;
  using platform::key::kF2;
  using platform::key::kF3;
  using platform::key::kF4;
  using platform::key::kF5;
  using platform::key::kF6;
  using platform::key::kF9;
  using platform::key::kHome;
  using platform::key::kIns;
  using platform::key::kLeft;
  using platform::key::kPgDn;
  using platform::key::kPgUp;
  using platform::key::kRight;
  using platform::key::kUp;
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<TerminalEvent> expected;
  };
  // Several keys are run together in one string on purpose: a sequence that ends a byte too early
  // or too late also spoils the key after it. The Ctrl+End forms differ in where the modifier 5
  // stands, but have to reach the same key code.
  const Case cases[] = {
      {"xterm, normal cursor keys",
       "\033[A\033[B\033[C\033[D\033[H\033[F",
       {Ext(kUp), Ext(kDown), Ext(kRight), Ext(kLeft), Ext(kHome), Ext(kEnd)}},
      {"xterm, application cursor keys (SS3)",
       "\033OA\033OB\033OC\033OD\033OH\033OF",
       {Ext(kUp), Ext(kDown), Ext(kRight), Ext(kLeft), Ext(kHome), Ext(kEnd)}},
      {"xterm, function keys",
       "\033OP\033OQ\033OR\033OS\033[15~\033[17~\033[20~\033[21~\033[23~\033[24~",
       {Ext(kF1), Ext(kF2), Ext(kF3), Ext(kF4), Ext(kF5), Ext(kF6), Ext(kF9), Ext(kF10), Ext(kF11),
        Ext(kF12)}},
      {"VT220 editing keys (tmux, screen, the console)",
       "\033[1~\033[2~\033[3~\033[4~\033[5~\033[6~",
       {Ext(kHome), Ext(kIns), Ext(kDel), Ext(kEnd), Ext(kPgUp), Ext(kPgDn)}},
      {"rxvt Home End and F1-F4",
       "\033[7~\033[8~\033[11~\033[12~\033[13~\033[14~",
       {Ext(kHome), Ext(kEnd), Ext(kF1), Ext(kF2), Ext(kF3), Ext(kF4)}},
      {"Linux console F1-F5",
       "\033[[A\033[[B\033[[C\033[[D\033[[E",
       {Ext(kF1), Ext(kF2), Ext(kF3), Ext(kF4), Ext(kF5)}},
      {"Ctrl+End, modifier parameter forms",
       "\033[1;5F\033[4;5~\033[8;5~\033[5F\033O5F",
       {Ext(kCtrlEnd), Ext(kCtrlEnd), Ext(kCtrlEnd), Ext(kCtrlEnd), Ext(kCtrlEnd)}},
      {"Ctrl+End, rxvt", "\033[8^\033[4^", {Ext(kCtrlEnd), Ext(kCtrlEnd)}},
      // Modifiers the PC keeps no code for stay unnamed, never the plain key.
      {"other modifier forms",
       "\033[1;2H\033[1;3F\033[4;2~\033[1;5P",
       {Unnamed(), Unnamed(), Unnamed(), Unnamed()}},
  };
  for (const char* term :
       {"", "xterm-256color", "tmux-256color", "screen", "linux", "vt100", "rxvt"}) {
    // Stays empty for the empty name, so the decoder then has only the encodings it knows by
    // itself to go by.
    std::vector<KeySequence> sequences;
    if (*term != '\0') {
      const auto described = TerminfoKeySequences(term);
      ASSERT_TRUE(described.has_value()) << term;
      sequences = *described;
    }
    for (const Case& c : cases) {
      KeyDecoder decoder(sequences, kDelayMs, true);
      EXPECT_EQ(Decode(decoder, {c.bytes}), c.expected)
          << "case: " << c.name << ", TERM=" << (*term ? term : "(no description)");
    }
  }
}

// What a description binds comes before the common encodings: its own
// meaning of bytes that commonly mean another key, and its function keys
// past F12, which are none of the PC's.
TEST(KeyDecoderTest, TheDescriptionsBindingWins) {
  // Both bound sequences mean something else in the common encodings: "\033[1~" is Home and
  // "\033[11~" is F1. The binding to kUnnamed counts as a binding and must not fall through to F1.
  // "\033[4~" is left unbound and still gives End, so a description adds to the common encodings
  // and does not replace them.
  KeyDecoder decoder({{"\033[1~", platform::key::Extended(platform::key::kF5)},
                      {"\033[11~", platform::key::kUnnamed}},
                     kDelayMs, true);
  EXPECT_EQ(
      Decode(decoder, {"\033[1~\033[11~\033[4~"}),
      (std::vector<TerminalEvent>{Ext(platform::key::kF5), Unnamed(), Ext(platform::key::kEnd)}));

  // rxvt's Shift+F3 (kf13) is no F-key; its Find and Select are Home and End.
  const auto rxvt = TerminfoKeySequences("rxvt");
  // The description is dereferenced on the next line, so the test has to stop if rxvt is not
  // installed.
  ASSERT_TRUE(rxvt.has_value());
  KeyDecoder described(*rxvt, kDelayMs, true);
  EXPECT_EQ(
      Decode(described, {"\033[25~\033[1~\033[4~"}),
      (std::vector<TerminalEvent>{Unnamed(), Ext(platform::key::kHome), Ext(platform::key::kEnd)}));
}

// TimeoutMs gives the milliseconds until a held-back ESC is due, or -1 when nothing waits.
TEST(KeyDecoderTest, EscWaitsForTheDelayAndNoLonger) {
  KeyDecoder decoder({}, kDelayMs, true);
  EXPECT_EQ(decoder.TimeoutMs(0), -1);
  decoder.Feed(Bytes("\033"), 100);
  // An ESC on its own may be the start of a sequence, so no event is made yet.
  EXPECT_TRUE(decoder.events().empty());
  EXPECT_EQ(decoder.TimeoutMs(100), kDelayMs);
  // The ESC came at 100 and is due at 125, so 15 ms are left at 110.
  EXPECT_EQ(decoder.TimeoutMs(110), kDelayMs - 10);
  // At 124, one millisecond before the ESC is due, Tick must leave it waiting.
  decoder.Tick(100 + kDelayMs - 1);
  EXPECT_TRUE(decoder.events().empty());
  // A letter within the delay, even in a read of its own, makes it Alt.
  decoder.Feed(Bytes("q"), 110);
  // Asserted first because front() on an empty queue is undefined.
  ASSERT_EQ(decoder.events().size(), 1u);
  EXPECT_EQ(decoder.events().front(), Alt('q'));
  EXPECT_EQ(decoder.TimeoutMs(110), -1);
  decoder.events().clear();

  decoder.Feed(Bytes("\033"), 200);
  // The ESC was due at 225. A deadline already past gives 0, not a negative number, which would be
  // mistaken for the -1 of an idle decoder.
  EXPECT_EQ(decoder.TimeoutMs(300), 0);
  // The delay has run out at exactly 225; no further millisecond is needed.
  decoder.Tick(200 + kDelayMs);
  ASSERT_EQ(decoder.events().size(), 1u);
  EXPECT_EQ(decoder.events().front(), Esc());
  EXPECT_EQ(decoder.TimeoutMs(300), -1);

  // ESCDELAY=0: Esc as soon as Tick runs, while a sequence read at once
  // stays one key.
  KeyDecoder no_delay({{"\033[A", platform::key::Extended(platform::key::kUp)}}, 0, true);
  // The arrow is complete within the read and needs no delay. The ESC at the end still waits for a
  // Tick, even with a delay of 0.
  no_delay.Feed(Bytes("\033[A\033"), 5);
  EXPECT_EQ(no_delay.TimeoutMs(5), 0);
  no_delay.Tick(5);
  // Without reads Decode only ticks and hands over what has gathered since the decoder was made,
  // here the arrow and the Esc.
  EXPECT_EQ(Decode(no_delay, {}), (std::vector<TerminalEvent>{Ext(platform::key::kUp), Esc()}));
}

TEST(KeyDecoderTest, ControlKeys) {
  // With no sequences bound, the results come from the decoder's own handling of control codes.
  KeyDecoder decoder({}, kDelayMs, true);
  // Ctrl-L asks for a repaint; the signal keys, should they come as bytes,
  // are no characters; other control codes stay what they are.
  EXPECT_EQ(Decode(decoder, {"\x0c\x03\x1a\x1c\t\x01"}),
            (std::vector<TerminalEvent>{{.kind = TerminalEvent::Kind::kRepaint},
                                        Unnamed(),
                                        Unnamed(),
                                        Unnamed(),
                                        Ch('\t'),
                                        Ch('\x01')}));
}

TEST(KeyDecoderTest, TextInEachEncoding) {
  // The last argument picks the encoding: true reads UTF-8, false takes each byte as one
  // character.
  KeyDecoder utf8({}, kDelayMs, true);
  // Broken UTF-8 (a stray continuation, a lead without its tail, an overlong
  // slash, a surrogate) is dropped; what follows is kept.
  EXPECT_EQ(Decode(utf8, {"\x80x\xc3y\xc0\xafz\xed\xa0\x80w\xc3"}),
            (std::vector<TerminalEvent>{Ch('x'), Ch('y'), Ch('z'), Ch('w')}));
  // Alt with a character outside ASCII is one key.
  EXPECT_EQ(Decode(utf8, {"\033\xc3\xa4"}), std::vector<TerminalEvent>{Unnamed()});

  // One byte a character: ISO 8859-1 bytes, the ones code page 437 lacks
  // (the currency sign) dropped.
  KeyDecoder latin1({}, kDelayMs, false);
  // Four bytes give three keys: E4, DF and E9 map to 84, E1 and 82 in code page 437, and A4
  // disappears without holding up its neighbours.
  EXPECT_EQ(Decode(latin1, {"\xe4\xa4\xdf\xe9"}),
            (std::vector<TerminalEvent>{Cp437(0x84), Cp437(0xE1), Cp437(0x82)}));
}

// Reports count columns and rows from 1 and give the column first, while events count from 0 with
// the row first: "\033[<0;5;3M" is row 2, column 4.
TEST(KeyDecoderTest, MouseReportsGiveThePointerAndTheHeldButtons) {
  // Builds a classic report, in which each of the three values is one byte with 32 added. A press
  // at column 10, row 5 sends the bytes 32, 42 and 37.
  const auto classic = [](int report, int col_1, int row_1) {
    return std::string("\033[M") + static_cast<char>(32 + report) + static_cast<char>(32 + col_1) +
           static_cast<char>(32 + row_1);
  };
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<TerminalEvent> expected;
  };
  // Held buttons add up over reports: right gives 2, left on top gives 3, and the release of
  // right, marked by a small m, leaves 1. A classic release does not say which button it was and
  // clears them. The middle button moves the pointer but sets no bit, and a modifier bit, 16 here,
  // leaves a left press a left press. In the split classic report 0x22 is 34 - 32 = 2, the right
  // button, 0x84 is column 100 and 0x39 row 25, so the event is row 24, column 99.
  const Case cases[] = {
      {"SGR left press, drag, release",
       {"\033[<0;5;3M", "\033[<32;7;4M", "\033[<0;7;4m"},
       {Mouse(2, 4, 1), Mouse(3, 6, 1), Mouse(3, 6, 0)}},
      {"SGR right and left together",
       {"\033[<2;41;11M\033[<0;41;11M\033[<2;41;11m"},
       {Mouse(10, 40, 2), Mouse(10, 40, 3), Mouse(10, 40, 1)}},
      {"SGR motion without buttons clears a lost release",
       {"\033[<0;1;1M", "\033[<35;80;25M"},
       {Mouse(0, 0, 1), Mouse(24, 79, 0)}},
      {"SGR middle button and modifiers",
       {"\033[<1;2;2M\033[<16;3;3M"},
       {Mouse(1, 1, 0), Mouse(2, 2, 1)}},
      {"SGR wheel is no event", {"\033[<64;5;5M\033[<65;5;5M"}, {}},
      {"SGR report cut in two", {"\033[<0;1", "2;9M"}, {Mouse(8, 11, 1)}},
      {"malformed SGR report", {"\033[<0;5M"}, {Unnamed()}},
      {"classic press and release",
       {classic(0, 10, 5), classic(3, 10, 5)},
       {Mouse(4, 9, 1), Mouse(4, 9, 0)}},
      // Coordinates past 95 are bytes above 127, not UTF-8.
      {"classic far right, split",
       {"\033[M", std::string(1, '\x22'), "\x84\x39"},
       {Mouse(24, 99, 2)}},
      {"classic motion", {classic(35, 41, 13)}, {Mouse(12, 40, 0)}},
  };
  for (const Case& c : cases) {
    // Held buttons are part of the decoder's state, so a button still down at the end of one case
    // would show in the next.
    KeyDecoder decoder({}, kDelayMs, true);
    EXPECT_EQ(Decode(decoder, c.reads), c.expected) << "case: " << c.name;
  }
}

TEST(KeyDecoderTest, EndlessSequenceIsCutWhereverTheReadsEnd) {
  // Tried with one ESC and with two, since the prefixed form must have a limit as well.
  for (const std::string& endless :
       {"\033[" + std::string(1000, '1'), "\033\033[" + std::string(1000, '1')}) {
    KeyDecoder at_once({}, kDelayMs, true);
    at_once.Feed(Bytes(endless), 0);
    // Nothing is held back for a sequence that cannot end.
    EXPECT_EQ(at_once.TimeoutMs(0), -1);
    // Taken without a Tick: the events have to be there as soon as Feed returns.
    const std::vector<TerminalEvent> whole(at_once.events().begin(), at_once.events().end());
    ASSERT_FALSE(whole.empty());
    // The part that was cut off counts as one unnamed key, and the digits after the cut arrive as
    // plain text.
    EXPECT_EQ(whole.front(), Unnamed());
    EXPECT_EQ(whole.back(), Ch('1'));

    KeyDecoder byte_by_byte({}, kDelayMs, true);
    std::vector<std::string> reads;
    for (const char c : endless) reads.emplace_back(1, c);
    // A gap of 0 keeps the clock still between reads, so no delay can end the sequence. Equal
    // events then mean that the cut depends on the bytes received and not on how they were split
    // into reads.
    EXPECT_EQ(Decode(byte_by_byte, reads, 0), whole);
  }
}

TEST(KeyDecoderTest, EscapeDelayFromTheEnvironment) {
  struct Case {
    // Null stands for a variable that is not set, as opposed to the empty string, which is set but
    // holds no number.
    const char* value;
    int expected_ms;
  };
  // Only a whole number within range counts. "20ms" is refused because of its letters and not read
  // as 20, and "99999" falls back to 25 instead of being cut to a limit. 0 is a valid value and
  // means no delay.
  const Case cases[] = {
      {nullptr, 25}, {"100", 100}, {"0", 0}, {"", 25}, {"-5", 25}, {"20ms", 25}, {"99999", 25},
  };
  const char* saved = std::getenv("ESCDELAY");
  // Copied at once, because the setenv and unsetenv calls below may invalidate the pointer getenv
  // returned.
  const std::string saved_value = saved ? saved : "";
  for (const Case& c : cases) {
    if (c.value) {
      setenv("ESCDELAY", c.value, 1);
    } else {
      unsetenv("ESCDELAY");
    }
    EXPECT_EQ(EscapeDelayMs(), c.expected_ms) << "case: " << (c.value ? c.value : "unset");
  }
  // The environment belongs to the whole process, so the old state is put back for tests that run
  // later, including the state of not being set.
  if (saved) {
    setenv("ESCDELAY", saved_value.c_str(), 1);
  } else {
    unsetenv("ESCDELAY");
  }
}

// An unknown name gives no value rather than an empty list, which lets callers tell a missing
// description from one without keys.
TEST(KeyDecoderTest, UnknownTerminalHasNoSequences) {
  EXPECT_FALSE(TerminfoKeySequences("no-such-terminal-quentaro").has_value());
}

}  // namespace
}  // namespace quentaro::host
