#include "directory/directory_scan.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quentaro::directory {

namespace {

// The name field of the search record: the 12 bytes from offset 30, cut at
// the first zero byte (all 12 when none of them is zero).
std::string NameFromRecord(const dos::SearchRecord& record) {
  constexpr std::size_t kNameBytes = 12;
  std::string name;
  for (std::size_t i = 0; i < kNameBytes; ++i) {
    const std::uint8_t byte = record[dos::kSearchNameOffset + i];
    if (byte == 0) break;
    name.push_back(static_cast<char>(byte));
  }
  return name;
}

bool ByteOrderLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

void SortNames(dos::StringTable& names, std::int16_t count) {
  std::vector<std::string> sorted;
  sorted.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) sorted.push_back(names[i]);
  std::sort(sorted.begin(), sorted.end(), ByteOrderLess);
  for (int i = 1; i <= count; ++i) names.Set(i, std::move(sorted[static_cast<std::size_t>(i - 1)]));
}

}  // namespace

void DirectoryScan(platform::Platform& platform, std::string_view pattern, dos::StringTable& names,
                   std::int16_t& count, ScanOrder order) {
  count = 0;

  // DOS takes the pattern as a zero-terminated string: nothing after a zero
  // byte belongs to it.
  const std::string_view spec = pattern.substr(0, pattern.find('\0'));
  int result = platform.FindFirst(spec, kScanAttribute);
  dos::SearchRecord record = platform.DiskTransferArea();
  if (result != 0) {
    names.Set(1, "");
    count = 0;
    return;
  }
  names.Set(1, NameFromRecord(record));
  count = 1;

  // The answer copied after the last, failing find next is the stale one of
  // the call before; it is stored like the others and removed below. This is
  // why a table of 250 holds only 249 names.
  while (result == 0) {
    result = platform.FindNext();
    record = platform.DiskTransferArea();
    ++count;
    names.Set(count, NameFromRecord(record));
  }
  names.Set(count, "");
  --count;

  if (order == ScanOrder::kAscending) SortNames(names, count);
}

}  // namespace quentaro::directory
