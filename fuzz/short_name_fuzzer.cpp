// The short-name maker over any list of host names ('/' separates them, as
// no host name can hold one): every name it gives must be a valid 8.3 name
// in code page 437, and no two files may get the same one.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos/short_name.h"

namespace {

using quentaro::dos::IsShortNameByte;

// More names than a diskette's folder would show; the aliases are assigned
// over the whole list, so the cap keeps each run short.
constexpr std::size_t kMaxNames = 512;

void Fail(const char* fault, const std::string& name) {
  std::fprintf(stderr, "short name fuzz: %s: '%s'\n", fault, name.c_str());
  std::abort();
}

bool IsNamePart(std::string_view part, std::size_t most) {
  if (part.empty() || part.size() > most) return false;
  for (const char c : part) {
    if (!IsShortNameByte(static_cast<std::uint8_t>(c))) return false;
  }
  return true;
}

bool IsShortName(std::string_view name) {
  const std::size_t point = name.find('.');
  if (point == std::string_view::npos) return IsNamePart(name, 8);
  return IsNamePart(name.substr(0, point), 8) && IsNamePart(name.substr(point + 1), 3);
}

void CheckOne(const char* what, const std::optional<std::string>& name) {
  if (name && !IsShortName(*name)) Fail(what, *name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> host_names;
  std::size_t start = 0;
  while (start <= text.size() && host_names.size() < kMaxNames) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view name = text.substr(start, end - start);
    // A host name is never empty and never holds a NUL.
    if (!name.empty() && name.find('\0') == std::string_view::npos) {
      host_names.emplace_back(name);
    }
    start = end + 1;
  }

  for (const std::string& name : host_names) {
    CheckOne("ValidShortName gave no 8.3 name", quentaro::dos::ValidShortName(name));
    CheckOne("ShortNameFromKernel gave no 8.3 name", quentaro::dos::ShortNameFromKernel(name));
  }
  const auto assigned = quentaro::dos::AssignShortNames(host_names);
  if (assigned.size() != host_names.size()) Fail("not one answer a name", "");
  std::set<std::string> seen;
  for (const auto& name : assigned) {
    CheckOne("AssignShortNames gave no 8.3 name", name);
    if (name && !seen.insert(*name).second) Fail("two files got one short name", *name);
  }
  return 0;
}
