#include "directory/format_file_name.h"

namespace quentaro::directory {

std::string FormatFileName(std::string_view name) {
  constexpr std::size_t kNameWidth = 8;
  constexpr std::size_t kExtWidth = 3;
  const std::size_t point = name.find('.');
  std::string base(name.substr(0, point));
  std::string ext;
  if (point != std::string_view::npos) ext = std::string(name.substr(point + 1, kExtWidth));
  if (base.size() < kNameWidth) base.append(kNameWidth - base.size(), ' ');
  if (ext.size() < kExtWidth) ext.append(kExtWidth - ext.size(), ' ');
  return base + "." + ext;
}

}  // namespace quentaro::directory
