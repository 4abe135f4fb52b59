// Upper-casing as the menus and the field editor do it: a to z, and the code
// page 437 letters a-umlaut, o-umlaut, u-umlaut, e-acute, n-tilde, a-ring and
// c-cedilla. Every other character stays.
#pragma once

#include <string>
#include <string_view>

namespace quentaro::input {

char UpperCase(char c);
std::string UpperCase(std::string_view text);

}  // namespace quentaro::input
