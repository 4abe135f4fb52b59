// Sector containers (ImageDisk, TeleDisk, CopyQM and the CPCEMU disk
// images): named by their first bytes, decoded by our own decoders
// (sector_formats.h) where we have one, else by libdsk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "containers/sector_formats.h"

namespace quentaro::containers {

struct SectorContainerKind {
  const char* name;    // "ImageDisk", ... as messages and listings show it
  const char* driver;  // libdsk's name of its driver
  SectorRead (*decode)(std::span<const std::uint8_t> file);  // ours, or nullptr
};

// The kind whose signature begins bytes, or nothing.
std::optional<SectorContainerKind> SectorContainerOf(std::span<const std::uint8_t> bytes);

// Every sector of the container file's bytes, with the geometry its tracks
// give; error holds a whole message when there is no image. A sector the
// file cannot give is an error, never zeros.
SectorRead ReadSectorContainer(std::span<const std::uint8_t> file, const SectorContainerKind& kind);

}  // namespace quentaro::containers
