// Text that comes from outside the program (file and member names, template
// names, library messages) as a message on a terminal may show it: control
// characters become "?", so none can act on the terminal.
#pragma once

#include <string>
#include <string_view>

namespace quentaro::dos {

inline std::string PrintableText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return out;
}

}  // namespace quentaro::dos
