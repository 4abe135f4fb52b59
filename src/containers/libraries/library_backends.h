// What quentaro-container-libraries.so is made of (see library_readers.h):
// its libdsk and libarchive readers, called through its entry points.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "containers/archive_members.h"
#include "containers/sector_formats.h"

namespace quentaro::containers {

// Whole messages (not tails): libdsk's failures are not all damage.
SectorRead ReadLibdsk(std::span<const std::uint8_t> file, const char* driver, const char* kind);

// Nothing, with why in error, when libarchive takes the bytes for no archive.
std::unique_ptr<ArchiveMembers> OpenLibarchive(SourceBytes& source, std::string& error);

}  // namespace quentaro::containers
