// The terminal's terminfo description, through libtinfo alone (setupterm,
// tigetstr/tigetnum/tigetflag, tiparm): the capabilities the terminal code
// draws with, as a table indexed by Cap, and their expansion with
// parameters. No curses screen; the renderer decides what to send, the
// session which terminal is described.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace quentaro::host {

enum class CapKind : std::uint8_t { kString, kNumber, kFlag };

// The capabilities the terminal code uses, by their terminfo names, in the
// order of kCapabilities below, which says what each does.
// clang-format off
enum class Cap : std::uint8_t {
  kSmcup, kRmcup, kCivis, kCnorm, kSmkx, kRmkx,        // modes
  kCup, kHome, kCr, kCuu1, kCud1, kCuf1, kCub1,        // motion
  kCuu, kCud, kCuf, kCub, kHpa, kVpa,
  kClear, kEl, kEch, kCsr, kInd, kRi,                  // erasing, scrolling
  kSgr, kSgr0, kBold, kBlink, kRev, kSetaf, kSetab,    // attributes, colours
  kEnacs, kSmacs, kRmacs, kAcsc,                       // the line-drawing set
  kBel, kKmous, kXm,                                   // bell, mouse
  kRep, kSc, kRc,                                      // repeating, the cursor kept
  kLines, kCols, kColors, kPairs,                      // numbers
  kAm, kXenl, kBce,                                    // flags
};
// clang-format on

struct Capability {
  Cap cap;
  const char* name;  // as tigetstr, tigetnum or tigetflag know it
  CapKind kind;
};

// clang-format off
inline constexpr Capability kCapabilities[] = {
    {Cap::kSmcup,  "smcup",  CapKind::kString},  // the alternate screen on
    {Cap::kRmcup,  "rmcup",  CapKind::kString},  // and off
    {Cap::kCivis,  "civis",  CapKind::kString},  // the cursor hidden
    {Cap::kCnorm,  "cnorm",  CapKind::kString},  // the cursor as normal
    {Cap::kSmkx,   "smkx",   CapKind::kString},  // the keypad sends its key sequences
    {Cap::kRmkx,   "rmkx",   CapKind::kString},  // and no longer
    {Cap::kCup,    "cup",    CapKind::kString},  // to row p1, column p2
    {Cap::kHome,   "home",   CapKind::kString},  // to the top left cell
    {Cap::kCr,     "cr",     CapKind::kString},  // carriage return
    {Cap::kCuu1,   "cuu1",   CapKind::kString},  // one cell up
    {Cap::kCud1,   "cud1",   CapKind::kString},  // one cell down
    {Cap::kCuf1,   "cuf1",   CapKind::kString},  // one cell right
    {Cap::kCub1,   "cub1",   CapKind::kString},  // one cell left
    {Cap::kCuu,    "cuu",    CapKind::kString},  // p1 cells up
    {Cap::kCud,    "cud",    CapKind::kString},  // p1 cells down
    {Cap::kCuf,    "cuf",    CapKind::kString},  // p1 cells right
    {Cap::kCub,    "cub",    CapKind::kString},  // p1 cells left
    {Cap::kHpa,    "hpa",    CapKind::kString},  // to column p1
    {Cap::kVpa,    "vpa",    CapKind::kString},  // to row p1
    {Cap::kClear,  "clear",  CapKind::kString},  // the screen erased, the cursor home
    {Cap::kEl,     "el",     CapKind::kString},  // erase to the end of the line
    {Cap::kEch,    "ech",    CapKind::kString},  // erase p1 cells
    {Cap::kCsr,    "csr",    CapKind::kString},  // scroll region rows p1 to p2
    {Cap::kInd,    "ind",    CapKind::kString},  // scroll up (at the bottom)
    {Cap::kRi,     "ri",     CapKind::kString},  // scroll down (at the top)
    {Cap::kSgr,    "sgr",    CapKind::kString},  // every attribute at once
    {Cap::kSgr0,   "sgr0",   CapKind::kString},  // every attribute off
    {Cap::kBold,   "bold",   CapKind::kString},  // bold on
    {Cap::kBlink,  "blink",  CapKind::kString},  // blink on
    {Cap::kRev,    "rev",    CapKind::kString},  // reverse video on
    {Cap::kSetaf,  "setaf",  CapKind::kString},  // ANSI foreground colour p1
    {Cap::kSetab,  "setab",  CapKind::kString},  // ANSI background colour p1
    {Cap::kEnacs,  "enacs",  CapKind::kString},  // makes the line-drawing set reachable
    {Cap::kSmacs,  "smacs",  CapKind::kString},  // the line-drawing set on
    {Cap::kRmacs,  "rmacs",  CapKind::kString},  // and off
    {Cap::kAcsc,   "acsc",   CapKind::kString},  // pairs: line-drawing letter, byte sent
    {Cap::kBel,    "bel",    CapKind::kString},  // the bell
    {Cap::kKmous,  "kmous",  CapKind::kString},  // the prefix of a mouse report
    {Cap::kXm,     "XM",     CapKind::kString},  // mouse reports on (p1 1) or off (0)
    {Cap::kRep,    "rep",    CapKind::kString},  // character p1 p2 times
    {Cap::kSc,     "sc",     CapKind::kString},  // the cursor and attributes kept
    {Cap::kRc,     "rc",     CapKind::kString},  // and brought back
    {Cap::kLines,  "lines",  CapKind::kNumber},  // the size, where none is told
    {Cap::kCols,   "cols",   CapKind::kNumber},
    {Cap::kColors, "colors", CapKind::kNumber},  // colours
    {Cap::kPairs,  "pairs",  CapKind::kNumber},  // colour pairs on the screen at once
    {Cap::kAm,     "am",     CapKind::kFlag},    // the last column wraps to the next line
    {Cap::kXenl,   "xenl",   CapKind::kFlag},    // ... only with the next character
    {Cap::kBce,    "bce",    CapKind::kFlag},    // erasing takes the background in effect
};
// clang-format on

inline constexpr std::size_t kCapabilityCount = std::size(kCapabilities);

constexpr const Capability& CapabilityOf(Cap cap) {
  return kCapabilities[static_cast<std::size_t>(cap)];
}

constexpr bool CapabilitiesInEnumOrder() {
  for (std::size_t i = 0; i < kCapabilityCount; ++i) {
    if (static_cast<std::size_t>(kCapabilities[i].cap) != i) return false;
  }
  return static_cast<std::size_t>(Cap::kBce) + 1 == kCapabilityCount;
}
static_assert(CapabilitiesInEnumOrder(), "kCapabilities lists every Cap once, in its order");

// The values of the capabilities of one terminal: strings empty, numbers -1
// and flags false where the description has none. Padding ($<5>) is taken
// out of strings: it paces real serial lines.
class TerminfoDescription {
 public:
  const std::string& str(Cap cap) const;
  bool has(Cap cap) const { return !str(cap).empty(); }
  int number(Cap cap) const;
  bool flag(Cap cap) const;
  // A string capability (its padding taken out), a number, a flag (0 or 1).
  TerminfoDescription& Set(Cap cap, const std::string& value);
  TerminfoDescription& Set(Cap cap, const char* value) { return Set(cap, std::string(value)); }
  TerminfoDescription& Set(Cap cap, int value);

  // A parameterised string capability with its parameters (tiparm),
  // padding taken out; empty when the capability is. The expansions with
  // two small parameters or fewer (colours, cursor motion: what a screen
  // update asks for again and again) are kept, so each is worked out once.
  const std::string& Expand(Cap cap, int p1 = 0, int p2 = 0, int p3 = 0, int p4 = 0, int p5 = 0,
                            int p6 = 0, int p7 = 0, int p8 = 0, int p9 = 0) const;

 private:
  std::string ExpandNow(Cap cap, int p1, int p2, int p3, int p4, int p5, int p6, int p7, int p8,
                        int p9) const;

  // Expansions kept, by capability and the two parameters.
  mutable std::unordered_map<std::uint64_t, std::string> expanded_;
  // The last expansion with other parameters.
  mutable std::string once_;
  // What Expand returns for a capability the description lacks.
  static const std::string kNone;
  std::array<std::string, kCapabilityCount> strings_{};
  std::array<int, kCapabilityCount> numbers_ = [] {
    std::array<int, kCapabilityCount> absent{};
    absent.fill(-1);
    return absent;
  }();
};

// Loads the description of $TERM for standard output (setupterm), which
// stays the current terminal for TerminfoKeySequences. Nothing when terminfo
// does not know the terminal type.
std::optional<TerminfoDescription> LoadTerminfo();
// The description of the terminal type term, looked up on its own and let go
// again; the current terminal stays as it was.
std::optional<TerminfoDescription> LoadTerminfo(const char* term);

// A string capability of the current terminal (tigetstr); nullptr where the
// description has none or name is no string capability.
const char* TerminfoString(const char* name);

// Runs read while the description of the terminal type term is the current
// terminal, then lets it go; the current terminal stays as it was. False,
// without running read, when terminfo does not know term.
bool WithTerminalType(const char* term, const std::function<void()>& read);

// The capability without its padding.
std::string WithoutPadding(const std::string& capability);

}  // namespace quentaro::host
