/*
 * Joins the given name, release and build string into one line.
 */
#include "host/process/version.h"

#ifndef QUENTARO_BUILD_VERSION
// A build's own value must be a string literal to concatenate below.
#define QUENTARO_BUILD_VERSION "unknown"
#endif

namespace quentaro::host {

std::string VersionLine(std::string_view program) {
  return std::string(program) + " 1.2 (build " QUENTARO_BUILD_VERSION ")\n";
}

}  // namespace quentaro::host
