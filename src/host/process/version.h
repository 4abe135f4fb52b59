// The version line the three programs answer to -V and --version: the
// program's name, the release and the commit the build was made from.
#pragma once

#include <string>
#include <string_view>

namespace quentaro::host {

// "quentaro 1.2 (build 1.2.0-abc1234)" for program "quentaro", with a newline.
std::string VersionLine(std::string_view program);

}  // namespace quentaro::host
