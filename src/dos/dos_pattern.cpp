#include "dos/dos_pattern.h"

#include "dos/dos_directory.h"

namespace quentaro::dos {

namespace {

// A name is copied as it stands: a "*" that a damaged or foreign directory
// holds in a name is a character of that name, not a wildcard.
enum class Star { kWildcard, kCharacter };

void FillPart(std::string_view part, char* field, std::size_t width, Star star) {
  std::size_t i = 0;
  for (; i < width && i < part.size(); ++i) {
    if (part[i] == '*' && star == Star::kWildcard) {
      for (; i < width; ++i) field[i] = '?';
      return;
    }
    field[i] = part[i];
  }
  for (; i < width; ++i) field[i] = ' ';
}

NameField Fields(std::string_view name, Star star) {
  NameField field{};
  const std::size_t point = name.find('.');
  const std::string_view base = name.substr(0, point);
  const std::string_view ext = point == std::string_view::npos ? "" : name.substr(point + 1);
  FillPart(base, field.data(), 8, star);
  FillPart(ext, field.data() + 8, 3, star);
  return field;
}

}  // namespace

NameField ToNameField(std::string_view name) { return Fields(name, Star::kWildcard); }

char DosUpperCase(char c) {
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

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  const NameField p = ToNameField(pattern);
  bool blank_name = true;
  for (std::size_t i = 0; i < 8; ++i) blank_name = blank_name && p[i] == ' ';
  if (blank_name) return false;
  const NameField n = Fields(name, Star::kCharacter);
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '?' && DosUpperCase(p[i]) != DosUpperCase(n[i])) return false;
  }
  return true;
}

bool SearchAdmits(std::uint8_t search_attribute, std::uint8_t entry_attribute) {
  const std::uint8_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
  const bool is_label = (entry_attribute & kAttrVolume) != 0;
  // DOS 3 and later answer a search for the volume label alone with the
  // label only (read-only and archive bits never narrow a search).
  if ((search_attribute & (special | kAttrVolume)) == kAttrVolume) return is_label;
  if (is_label) return (search_attribute & kAttrVolume) != 0;
  return (entry_attribute & special & ~search_attribute) == 0;
}

}  // namespace quentaro::dos
