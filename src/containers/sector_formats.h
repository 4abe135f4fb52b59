// Sector containers decoded here: ImageDisk (.IMD), TeleDisk (.TD0, also
// with its advanced compression) and CopyQM (.CQM). Each decoder walks the
// whole file, checks what the form records (headers, CRCs, checksums,
// lengths) and writes every sector where a raw image of the diskette holds
// it; a sector the file lacks, records as unreadable, or holds twice, or a
// track whose sectors are not numbered 1 to N, makes the image damaged: its
// sectors are never made up. The one exception is a sector TeleDisk leaves
// out as unused by DOS, past the image's leading part (track_layout.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/drives/diskette_container.h"

namespace quentaro::containers {

struct SectorRead {
  // Kind, geometry (as the tracks hold it) and bytes filled; member empty.
  std::optional<host::DisketteImage> image;
  // Why there is no image: what is wrong with the file, as a message's
  // tail ("track 3 is cut short"), without the container's name.
  std::string error;
  // The file is of a variant this decoder does not read (libdsk may): no
  // damage was found.
  bool unsupported = false;
};

// file: the container's whole file, whose first bytes named its form.
SectorRead ReadImageDisk(std::span<const std::uint8_t> file);
SectorRead ReadCopyQm(std::span<const std::uint8_t> file);
SectorRead ReadTeleDisk(std::span<const std::uint8_t> file);

}  // namespace quentaro::containers
