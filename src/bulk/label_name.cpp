#include "bulk/label_name.h"

#include <algorithm>

#include "input/upper_case.h"

namespace quentaro::bulk {

namespace {

constexpr char kFirstPrintable = ' ';
constexpr char kLastPrintable = '~';
// A volume label's 11 characters as the directory entry holds them: 8, then
// 3 that find first answers after a point.
constexpr std::size_t kLabelBaseLength = 8;
constexpr std::size_t kDtaNameBytes = 12;

}  // namespace

LabelName MakeLabelName(std::string_view text) {
  LabelName name;
  std::string kept;
  for (const char c : text) {
    if (c < kFirstPrintable || c > kLastPrintable) {
      name.dropped = true;
      continue;
    }
    kept += c;
  }
  kept.erase(0, std::min(kept.find_first_not_of(' '), kept.size()));
  // Trailing blanks are what the field pads with anyway: losing them is no
  // cut.
  const std::size_t last = kept.find_last_not_of(' ');
  name.cut = last != std::string::npos && last >= kLabelNameLength;
  kept.resize(kLabelNameLength, ' ');
  name.field = input::UpperCase(kept);
  return name;
}

std::optional<std::string> VolumeLabel(platform::Platform& platform) {
  if (platform.FindFirst("A:*.*", dos::kAttrVolume) != 0) return std::nullopt;
  const dos::SearchRecord& dta = platform.DiskTransferArea();
  std::string found;
  for (std::size_t i = 0; i < kDtaNameBytes; ++i) {
    const auto byte = dta[dos::kSearchNameOffset + i];
    if (byte == 0) break;
    found += static_cast<char>(byte);
  }
  // DOS answers "DISKETTE.123" for the label DISKETTE123 and drops the
  // blanks before the point: the 11 characters come back by padding the
  // part before it to 8.
  std::string label = found;
  if (const std::size_t point = found.find('.'); point != std::string::npos) {
    label = found.substr(0, point);
    label.resize(std::max(label.size(), kLabelBaseLength), ' ');
    label += found.substr(point + 1);
  }
  label.erase(label.find_last_not_of(' ') + 1);
  if (label.empty()) return std::nullopt;
  return label;
}

std::string FileNameStem(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos) {
    if (path.size() > 1) path.remove_prefix(slash + 1);
  }
  // A point that starts the name ("/img/.hidden") makes no extension.
  const std::size_t point = path.rfind('.');
  if (point != std::string_view::npos && point > 0) path = path.substr(0, point);
  return std::string(path);
}

}  // namespace quentaro::bulk
