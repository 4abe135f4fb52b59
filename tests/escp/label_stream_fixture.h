// The printer byte stream of a label job, built here from the label layout
// (set-up, heading, rule, tab set, rows of five names, three CR LF between
// labels, FF at the end), independently of the program's label job, so the
// virtual printer is checked against the layout rather than against itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quentaro::test_support {

// Distinct 12-character names in the 8.3 form: "FILE0001.COM", ...
inline std::vector<std::string> LabelFileNames(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    std::string digits = std::to_string(i);
    names.push_back("FILE" + std::string(4 - digits.size(), '0') + digits + ".COM");
  }
  return names;
}

inline std::vector<std::uint8_t> LabelJobStream(const std::vector<std::string>& names,
                                                const std::string& label_name,
                                                std::int32_t free_bytes) {
  constexpr std::uint8_t kEscByte = 0x1B;
  std::vector<std::uint8_t> out;
  auto bytes = [&](std::initializer_list<int> list) {
    for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  };
  auto text = [&](const std::string& s) { out.insert(out.end(), s.begin(), s.end()); };
  // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  auto number = [&](long n) { text((n < 0 ? "-" : " ") + std::to_string(n < 0 ? -n : n) + " "); };
#pragma GCC diagnostic pop

  const int count = static_cast<int>(names.size());
  int label_number = 1;
  int first = 1;
  for (;;) {
    bytes({kEscByte, '@', kEscByte, '0', kEscByte, 'C', 12, kEscByte, 'l', 2, kEscByte, 'Q', 65,
           kEscByte, 'G'});
    if (label_number > 1) {
      text("PAGE");
      number(label_number);
      text("0F ");
    }
    bytes({kEscByte, 'W', '1', kEscByte, 'M'});
    text(label_name);
    bytes(
        {kEscByte, 'W', '0', kEscByte, 'H', kEscByte, 0x0F, kEscByte, 'S', '1', kEscByte, 'A', 6});
    if (label_number == 1) {
      text("    FREE :");
      number(free_bytes);
    }
    bytes({'\r', '\n'});
    text(std::string(68, '-'));
    bytes({'\r', '\n', kEscByte, 'D', 14, 28, 42, 56, 0});
    int rows = 0;
    int k = first;
    bool next_label = false;
    for (; k <= count; k += 5) {
      if (rows == 13) {
        bytes({'\r', '\n', '\r', '\n', '\r', '\n'});
        first = k;
        ++label_number;
        next_label = true;
        break;
      }
      for (int j = 0; j < 5; ++j) {
        if (k + j <= count) text(names[static_cast<std::size_t>(k + j - 1)]);
        if (j < 4) bytes({'\t'});
      }
      bytes({'\r', '\n'});
      ++rows;
    }
    if (!next_label) break;
  }
  bytes({0x0C});
  return out;
}

}  // namespace quentaro::test_support
