#include "dos/short_name.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "dos/cp437.h"
#include "dos/dos_pattern.h"

namespace quentaro::dos {

namespace {

constexpr char32_t kNoCharacter = 0xFFFFFFFF;
constexpr std::size_t kBaseWidth = 8;
constexpr std::size_t kExtWidth = 3;
constexpr std::size_t kAliasBaseWidth = 6;
constexpr int kLastTail = 999999;

// The characters of a UTF-8 text; a byte that starts no valid sequence is
// kNoCharacter on its own, so a broken name still has one place per byte.
std::u32string DecodeUtf8(std::string_view text, bool& valid) {
  std::u32string out;
  valid = true;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = 0;
    char32_t ch = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      length = 1, ch = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, ch = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, ch = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, ch = lead & 0x07, least = 0x10000;
    }
    bool ok = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      ok = (next & 0xC0) == 0x80;
      ch = (ch << 6) | (next & 0x3F);
    }
    ok = ok && ch >= least && ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF);
    if (ok) {
      out.push_back(ch);
      i += length;
    } else {
      out.push_back(kNoCharacter);
      valid = false;
      ++i;
    }
  }
  return out;
}

// A name in code page 437 capitals; a character the code page lacks is "_",
// and lossless says whether there was none.
struct DosText {
  std::string bytes;
  bool lossless = true;
};

DosText ToDosText(const std::u32string& characters) {
  DosText out;
  for (const char32_t ch : characters) {
    const std::optional<std::uint8_t> code = ch == kNoCharacter ? std::nullopt : UnicodeToCp437(ch);
    if (code) {
      out.bytes.push_back(DosUpperCase(static_cast<char>(*code)));
    } else {
      out.bytes.push_back('_');
      out.lossless = false;
    }
  }
  return out;
}

bool IsValidShortForm(std::string_view name) {
  const std::size_t point = name.find('.');
  const std::string_view base = name.substr(0, point);
  const std::string_view ext = point == std::string_view::npos ? "" : name.substr(point + 1);
  if (base.empty() || base.size() > kBaseWidth || ext.size() > kExtWidth) return false;
  if (point != std::string_view::npos && ext.empty()) return false;
  for (const std::string_view part : {base, ext}) {
    for (const char c : part) {
      if (!IsShortNameByte(static_cast<std::uint8_t>(c))) return false;
    }
  }
  return true;
}

// Blanks and points never stand in an alias; any other character a short
// name cannot hold becomes "_" (the VFAT rule).
std::string AliasPart(std::string_view text, std::size_t width) {
  std::string out;
  for (const char c : text) {
    if (out.size() == width) break;
    if (c == ' ' || c == '.') continue;
    out.push_back(IsShortNameByte(static_cast<std::uint8_t>(c)) ? c : '_');
  }
  return out;
}

class AliasMaker {
 public:
  explicit AliasMaker(std::unordered_set<std::string>& taken) : taken_(taken) {}

  std::optional<std::string> Make(std::string_view host_name) {
    bool valid_utf8 = true;
    const DosText text = ToDosText(DecodeUtf8(host_name, valid_utf8));
    const std::string_view name = text.bytes;
    // The extension follows the last point, unless that point ends the name
    // or only points and blanks stand before it (".profile" has none).
    std::string_view base_text = name;
    std::string_view ext_text;
    const std::size_t point = name.rfind('.');
    if (point != std::string_view::npos && point + 1 < name.size() &&
        name.substr(0, point).find_first_not_of(". ") != std::string_view::npos) {
      base_text = name.substr(0, point);
      ext_text = name.substr(point + 1);
    }
    const std::string base = AliasPart(base_text, kAliasBaseWidth);
    const std::string ext = AliasPart(ext_text, kExtWidth);
    const std::string suffix = ext.empty() ? "" : "." + ext;

    // Counting on from the last tail given to the same stem keeps a folder of
    // thousands of similar names from trying every tail again for each.
    int& next_tail = next_tail_[base + suffix];
    for (int tail = next_tail + 1; tail <= kLastTail; ++tail) {
      // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
      const std::string mark = "~" + std::to_string(tail);
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
      std::string candidate = base.substr(0, kBaseWidth - mark.size());
      candidate += mark;
      candidate += suffix;
      if (taken_.insert(candidate).second) {
        next_tail = tail;
        return candidate;
      }
    }
    return std::nullopt;
  }

 private:
  std::unordered_set<std::string>& taken_;
  std::unordered_map<std::string, int> next_tail_;
};

}  // namespace

bool IsShortNameByte(std::uint8_t byte) {
  if (byte >= 0x80) return true;
  if (byte <= 0x20 || byte == 0x7F) return false;
  if (byte >= 'a' && byte <= 'z') return false;
  return std::string_view("\"*+,./:;<=>?[\\]|").find(static_cast<char>(byte)) ==
         std::string_view::npos;
}

std::optional<std::string> ValidShortName(std::string_view host_name) {
  bool valid_utf8 = true;
  const DosText text = ToDosText(DecodeUtf8(host_name, valid_utf8));
  if (!text.lossless || !IsValidShortForm(text.bytes)) return std::nullopt;
  return text.bytes;
}

std::vector<std::optional<std::string>> AssignShortNames(
    const std::vector<std::string>& host_names) {
  std::vector<std::optional<std::string>> short_names(host_names.size());
  std::vector<std::optional<std::string>> valid(host_names.size());
  std::unordered_set<std::string> taken;

  // A file whose name already is its short name keeps it before any other
  // file may claim that name by case-folding or as an alias.
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    valid[i] = ValidShortName(host_names[i]);
    if (valid[i] && *valid[i] == host_names[i] && taken.insert(*valid[i]).second) {
      short_names[i] = valid[i];
    }
  }
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (!short_names[i] && valid[i] && taken.insert(*valid[i]).second) short_names[i] = valid[i];
  }
  AliasMaker aliases(taken);
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (!short_names[i]) short_names[i] = aliases.Make(host_names[i]);
  }
  return short_names;
}

std::optional<std::string> ShortNameFromKernel(std::string_view reported) {
  bool valid_utf8 = true;
  std::u32string characters = DecodeUtf8(reported, valid_utf8);
  if (!valid_utf8) {
    // A mount with a one-byte character set (iso8859-1): each byte is the
    // character of the same code.
    characters.clear();
    for (const char c : reported) characters.push_back(static_cast<std::uint8_t>(c));
  }
  const DosText text = ToDosText(characters);
  if (!text.lossless || !IsValidShortForm(text.bytes)) return std::nullopt;
  return text.bytes;
}

}  // namespace quentaro::dos
