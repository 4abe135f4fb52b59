// The key sequences from the terminal's terminfo description. Only the
// terminfo layer is used here (setupterm, tigetstr): no curses screen.
#include <unistd.h>

#include <string_view>

#include "platform/key_codes.h"
#include "platform/linux/key_decoder.h"

// Last: term.h defines a macro for every capability name (lines, bell, ...).
#include <term.h>

namespace quentaro::platform {

namespace {

struct Capability {
  const char* name;
  std::uint16_t key;
};

struct FixedSequence {
  const char* bytes;
  std::uint16_t key;
};

// The terminfo key capabilities the program's keys are found by. kEND5 is
// an extended capability (ncurses' user-defined names), Ctrl+End.
// clang-format off
constexpr Capability kCapabilities[] = {
    {"kcuu1", key::Extended(key::kUp)},
    {"kcud1", key::Extended(key::kDown)},
    {"kcub1", key::Extended(key::kLeft)},
    {"kcuf1", key::Extended(key::kRight)},
    {"khome", key::Extended(key::kHome)},
    {"kend",  key::Extended(key::kEnd)},
    {"kpp",   key::Extended(key::kPgUp)},
    {"knp",   key::Extended(key::kPgDn)},
    {"kich1", key::Extended(key::kIns)},
    {"kdch1", key::Extended(key::kDel)},
    {"kf1",   key::Extended(key::kF1)},
    {"kf2",   key::Extended(key::kF2)},
    {"kf3",   key::Extended(key::kF3)},
    {"kf4",   key::Extended(key::kF4)},
    {"kf5",   key::Extended(key::kF5)},
    {"kf6",   key::Extended(key::kF6)},
    {"kf7",   key::Extended(key::kF7)},
    {"kf8",   key::Extended(key::kF8)},
    {"kf9",   key::Extended(key::kF9)},
    {"kf10",  key::Extended(key::kF10)},
    {"kf11",  key::Extended(key::kF11)},
    {"kf12",  key::Extended(key::kF12)},
    {"kent",  key::Plain(key::kEnter)},
    {"kbs",   key::Plain(key::kBackspace)},
    {"kEND5", key::Extended(key::kCtrlEnd)},
    // The keypad's corners, where a description names them outside the
    // application keypad below.
    {"ka1",   key::Extended(key::kHome)},
    {"ka3",   key::Extended(key::kPgUp)},
    {"kc1",   key::Extended(key::kEnd)},
    {"kc3",   key::Extended(key::kPgDn)},
};

// The numeric keypad in application mode (DECKPAM) sends SS3 and a letter;
// on a PC these keys are Enter, the digits and the operators, so they mean
// that whatever a description says (most list none of them).
constexpr FixedSequence kPcKeypad[] = {
    {"\033OM", key::Plain(key::kEnter)},
    {"\033Oj", key::Plain('*')},
    {"\033Ok", key::Plain('+')},
    {"\033Ol", key::Plain(',')},
    {"\033Om", key::Plain('-')},
    {"\033On", key::Plain('.')},
    {"\033Oo", key::Plain('/')},
    {"\033Op", key::Plain('0')},
    {"\033Oq", key::Plain('1')},
    {"\033Or", key::Plain('2')},
    {"\033Os", key::Plain('3')},
    {"\033Ot", key::Plain('4')},
    {"\033Ou", key::Plain('5')},
    {"\033Ov", key::Plain('6')},
    {"\033Ow", key::Plain('7')},
    {"\033Ox", key::Plain('8')},
    {"\033Oy", key::Plain('9')},
};
// clang-format on

// A description gives the cursor keys of one mode only (application mode
// where it sends smkx); the terminal sends the other one (ESC [ A for ESC O A
// and back) until it is switched, or when something switches it back.
std::string OtherCursorMode(std::string_view bytes) {
  if (bytes.size() != 3 || bytes[0] != '\033') return {};
  if (std::string_view("ABCDHF").find(bytes[2]) == std::string_view::npos) return {};
  if (bytes[1] == '[') return std::string{'\033', 'O', bytes[2]};
  if (bytes[1] == 'O') return std::string{'\033', '[', bytes[2]};
  return {};
}

}  // namespace

std::vector<KeySequence> TerminfoKeySequences() {
  std::vector<KeySequence> sequences;
  for (const FixedSequence& keypad : kPcKeypad) sequences.push_back({keypad.bytes, keypad.key});
  std::vector<KeySequence> other_mode;
  for (const Capability& capability : kCapabilities) {
    const char* value = tigetstr(capability.name);
    // nullptr: absent; -1: the name is no string capability.
    if (value == nullptr || value == reinterpret_cast<const char*>(-1) || *value == '\0') continue;
    sequences.push_back({value, capability.key});
    if (std::string other = OtherCursorMode(value); !other.empty()) {
      other_mode.push_back({std::move(other), capability.key});
    }
  }
  // After the description's own, which win where they name the same bytes.
  sequences.insert(sequences.end(), other_mode.begin(), other_mode.end());
  return sequences;
}

std::optional<std::vector<KeySequence>> TerminfoKeySequences(const char* term) {
  TERMINAL* const saved = cur_term;
  int status = 0;
  // status 1: the description was found (curses.h, which names OK, stays out).
  if (setupterm(term, STDERR_FILENO, &status) != 0 || status != 1) {
    set_curterm(saved);
    return std::nullopt;
  }
  TERMINAL* const looked_up = cur_term;
  std::vector<KeySequence> sequences = TerminfoKeySequences();
  set_curterm(saved);
  del_curterm(looked_up);
  return sequences;
}

}  // namespace quentaro::platform
