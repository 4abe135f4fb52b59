#include "input/upper_case.h"

#include <array>
#include <cstdint>

namespace quentaro::input {

char UpperCase(char c) {
  // clang-format off
  static constexpr std::array<std::array<std::uint8_t, 2>, 7> kCp437 = {{
      {132, 142},  // a umlaut
      {148, 153},  // o umlaut
      {129, 154},  // u umlaut
      {130, 144},  // e acute
      {164, 165},  // n tilde
      {134, 143},  // a ring
      {135, 128},  // c cedilla
  }};
  // clang-format on
  const auto u = static_cast<std::uint8_t>(c);
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 'a' + 'A');
  for (const auto& pair : kCp437) {
    if (pair[0] == u) return static_cast<char>(pair[1]);
  }
  return c;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperCase(c);
  return out;
}

}  // namespace quentaro::input
