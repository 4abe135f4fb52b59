// What quentaro-container-libraries.so is made of (see library_readers.h):
// its libdsk reader, called through its entry point.
#pragma once

#include <span>

#include "containers/sector_formats.h"

namespace quentaro::containers {

// Whole messages (not tails): libdsk's failures are not all damage.
SectorRead ReadLibdsk(std::span<const std::uint8_t> file, const char* driver, const char* kind);

}  // namespace quentaro::containers
