// The key sequences from the terminal's terminfo description, read through
// private/terminfo.h: no curses screen.
#include <string>
#include <string_view>

#include "host/terminal/key_decoder.h"
#include "host/terminal/private/terminfo.h"
#include "platform/key_codes.h"

namespace quentaro::host {

namespace {

struct KeyCapability {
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
constexpr KeyCapability kKeyCapabilities[] = {
    {"kcuu1", platform::key::Extended(platform::key::kUp)},
    {"kcud1", platform::key::Extended(platform::key::kDown)},
    {"kcub1", platform::key::Extended(platform::key::kLeft)},
    {"kcuf1", platform::key::Extended(platform::key::kRight)},
    {"khome", platform::key::Extended(platform::key::kHome)},
    {"kend",  platform::key::Extended(platform::key::kEnd)},
    {"kpp",   platform::key::Extended(platform::key::kPgUp)},
    {"knp",   platform::key::Extended(platform::key::kPgDn)},
    {"kich1", platform::key::Extended(platform::key::kIns)},
    {"kdch1", platform::key::Extended(platform::key::kDel)},
    {"kf1",   platform::key::Extended(platform::key::kF1)},
    {"kf2",   platform::key::Extended(platform::key::kF2)},
    {"kf3",   platform::key::Extended(platform::key::kF3)},
    {"kf4",   platform::key::Extended(platform::key::kF4)},
    {"kf5",   platform::key::Extended(platform::key::kF5)},
    {"kf6",   platform::key::Extended(platform::key::kF6)},
    {"kf7",   platform::key::Extended(platform::key::kF7)},
    {"kf8",   platform::key::Extended(platform::key::kF8)},
    {"kf9",   platform::key::Extended(platform::key::kF9)},
    {"kf10",  platform::key::Extended(platform::key::kF10)},
    {"kf11",  platform::key::Extended(platform::key::kF11)},
    {"kf12",  platform::key::Extended(platform::key::kF12)},
    {"kent",  platform::key::Plain(platform::key::kEnter)},
    {"kbs",   platform::key::Plain(platform::key::kBackspace)},
    {"kEND5", platform::key::Extended(platform::key::kCtrlEnd)},
    // The VT220's Find and Select stand where a PC keyboard has Home and
    // End.
    {"kfnd",  platform::key::Extended(platform::key::kHome)},
    {"kslt",  platform::key::Extended(platform::key::kEnd)},
    // The keypad's corners, where a description names them outside the
    // application keypad below.
    {"ka1",   platform::key::Extended(platform::key::kHome)},
    {"ka3",   platform::key::Extended(platform::key::kPgUp)},
    {"kc1",   platform::key::Extended(platform::key::kEnd)},
    {"kc3",   platform::key::Extended(platform::key::kPgDn)},
};

// The numeric keypad in application mode (DECKPAM) sends SS3 and a letter;
// on a PC these keys are Enter, the digits and the operators, so they mean
// that whatever a description says (most list none of them).
constexpr FixedSequence kPcKeypad[] = {
    {"\033OM", platform::key::Plain(platform::key::kEnter)},
    {"\033Oj", platform::key::Plain('*')},
    {"\033Ok", platform::key::Plain('+')},
    {"\033Ol", platform::key::Plain(',')},
    {"\033Om", platform::key::Plain('-')},
    {"\033On", platform::key::Plain('.')},
    {"\033Oo", platform::key::Plain('/')},
    {"\033Op", platform::key::Plain('0')},
    {"\033Oq", platform::key::Plain('1')},
    {"\033Or", platform::key::Plain('2')},
    {"\033Os", platform::key::Plain('3')},
    {"\033Ot", platform::key::Plain('4')},
    {"\033Ou", platform::key::Plain('5')},
    {"\033Ov", platform::key::Plain('6')},
    {"\033Ow", platform::key::Plain('7')},
    {"\033Ox", platform::key::Plain('8')},
    {"\033Oy", platform::key::Plain('9')},
};
// clang-format on

// kf13 to kf63: terminfo's function keys the PC has none of.
constexpr int kFirstFunctionKeyPastPc = 13;
constexpr int kLastFunctionKey = 63;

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
  for (const KeyCapability& capability : kKeyCapabilities) {
    const char* value = TerminfoString(capability.name);
    if (value == nullptr || *value == '\0') continue;
    sequences.push_back({value, capability.key});
    if (std::string other = OtherCursorMode(value); !other.empty()) {
      other_mode.push_back({std::move(other), capability.key});
    }
  }
  // The function keys past F12 are no PC keys; where the description gives
  // their bytes, those are no other key either (the decoder's common
  // encodings come after every one of these).
  for (int n = kFirstFunctionKeyPastPc; n <= kLastFunctionKey; ++n) {
    const std::string name = "kf" + std::to_string(n);
    const char* value = TerminfoString(name.c_str());
    if (value != nullptr && *value != '\0') sequences.push_back({value, platform::key::kUnnamed});
  }
  // After the description's own, which win where they name the same bytes.
  sequences.insert(sequences.end(), other_mode.begin(), other_mode.end());
  return sequences;
}

std::optional<std::vector<KeySequence>> TerminfoKeySequences(const char* term) {
  std::optional<std::vector<KeySequence>> sequences;
  WithTerminalType(term, [&sequences] { sequences = TerminfoKeySequences(); });
  return sequences;
}

}  // namespace quentaro::host
