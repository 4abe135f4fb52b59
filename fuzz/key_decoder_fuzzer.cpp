// The terminal key decoder over any bytes a terminal might send: it must not
// crash, must decode the same events however the bytes are split into reads,
// must hold nothing back once the input is quiet, must give only PC
// keystrokes (ascii or extended code, never both) and sane mouse reports, and
// must give Esc only for an ESC that nothing followed but another ESC.
//
// Input: one byte of options (bit 0: UTF-8; bits 1-2: the sequence table of
// no terminal, xterm-256color, tmux-256color or linux; bits 3-7: how the
// bytes are split into reads), then the bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "host/terminal/key_decoder.h"
#include "platform/key_codes.h"

namespace {

using quentaro::host::KeyDecoder;
using quentaro::host::KeySequence;
using quentaro::host::TerminalEvent;
using quentaro::host::TerminfoKeySequences;
namespace key = quentaro::platform::key;

constexpr int kDelayMs = 25;
constexpr std::uint8_t kEscByte = 0x1B;

void Fail(const char* fault) {
  std::fprintf(stderr, "key decoder fuzz: %s\n", fault);
  std::abort();
}

const std::vector<KeySequence>& Table(int choice) {
  static const std::vector<KeySequence> kNone;
  static const std::vector<KeySequence> kTables[] = {
      TerminfoKeySequences("xterm-256color").value_or(kNone),
      TerminfoKeySequences("tmux-256color").value_or(kNone),
      TerminfoKeySequences("linux").value_or(kNone),
  };
  return choice == 0 ? kNone : kTables[choice - 1];
}

// Read sizes from 1 to 16 bytes, the same for the same seed.
class Splitter {
 public:
  explicit Splitter(unsigned seed) : state_(seed * 2654435761u + 1) {}
  std::size_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    return 1 + (state_ >> 16) % 16;
  }

 private:
  unsigned state_;
};

std::vector<TerminalEvent> Take(KeyDecoder& decoder) {
  std::vector<TerminalEvent> events(decoder.events().begin(), decoder.events().end());
  decoder.events().clear();
  return events;
}

void CheckEvents(const std::vector<TerminalEvent>& events, std::span<const std::uint8_t> bytes) {
  if (events.size() > bytes.size()) Fail("more events than bytes");
  for (const TerminalEvent& e : events) {
    switch (e.kind) {
      case TerminalEvent::Kind::kKey:
        if ((e.key & 0xFF) != 0 && (e.key >> 8) != 0) Fail("a key with ascii and scan both set");
        break;
      case TerminalEvent::Kind::kMouse:
        if (e.mouse_row < 0 || e.mouse_col < 0) Fail("mouse pointer outside the screen");
        if (e.mouse_buttons > 3) Fail("mouse buttons beyond left and right");
        break;
      case TerminalEvent::Kind::kRepaint:
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  const bool utf8 = (options & 1) != 0;
  const std::vector<KeySequence>& table = Table((options >> 1) & 3);
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);

  // All at once, then quiet.
  KeyDecoder at_once(table, kDelayMs, utf8);
  at_once.Feed(bytes, 0);
  at_once.Tick(kDelayMs);
  if (at_once.TimeoutMs(kDelayMs) != -1) Fail("input held back after the quiet");
  const std::vector<TerminalEvent> whole = Take(at_once);
  CheckEvents(whole, bytes);

  std::size_t lone_escapes = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == kEscByte && (i + 1 == bytes.size() || bytes[i + 1] == kEscByte)) {
      ++lone_escapes;
    }
  }
  std::size_t escapes = 0;
  for (const TerminalEvent& e : whole) {
    if (e.kind == TerminalEvent::Kind::kKey && e.key == key::Plain(key::kEsc)) ++escapes;
  }
  if (escapes > lone_escapes) Fail("Esc from an ESC that a character followed");

  // The same bytes in reads of any size within the escape delay.
  Splitter splitter(options >> 3);
  KeyDecoder in_reads(table, kDelayMs, utf8);
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t n = std::min(splitter.Next(), bytes.size() - done);
    in_reads.Feed(bytes.subspan(done, n), 0);
    done += n;
  }
  in_reads.Tick(kDelayMs);
  if (Take(in_reads) != whole) Fail("the reads' split changed the events");

  // With pauses between the reads: the time-out stays within the delay and
  // nothing is left once the input is quiet.
  Splitter pauses(options >> 3);
  KeyDecoder timed(table, kDelayMs, utf8);
  std::int64_t now_ms = 0;
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t n = std::min(pauses.Next(), bytes.size() - done);
    timed.Feed(bytes.subspan(done, n), now_ms);
    done += n;
    const int timeout_ms = timed.TimeoutMs(now_ms);
    if (timeout_ms < -1 || timeout_ms > kDelayMs) Fail("time-out beyond the escape delay");
    now_ms += static_cast<std::int64_t>(pauses.Next() * 3);
    timed.Tick(now_ms);
  }
  timed.Tick(now_ms + kDelayMs);
  if (timed.TimeoutMs(now_ms + kDelayMs) != -1) Fail("timed input held back after the quiet");
  CheckEvents(Take(timed), bytes);
  return 0;
}
