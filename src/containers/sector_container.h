// Sector containers (ImageDisk, TeleDisk, CopyQM and the CPCEMU disk
// images) read through libdsk, one logical sector after another, into the
// bytes a raw image of the same diskette holds. The container is named by
// its first bytes; libdsk's own drivers check and decode the rest.
//
// libdsk is C code made for well-formed images and opens its files for
// writing, so it never sees the source: it reads a copy in memory, in a
// child process with limits on time and file size, whose crash or hang is a
// damaged image rather than the end of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/linux/diskette_container.h"

namespace quentaro::containers {

struct SectorContainerKind {
  const char* name;    // "ImageDisk", ... as messages and listings show it
  const char* driver;  // libdsk's name of its driver
};

// The kind whose signature begins bytes, or nothing.
std::optional<SectorContainerKind> SectorContainerOf(std::span<const std::uint8_t> bytes);

struct SectorRead {
  std::optional<platform::DisketteImage> image;  // kind and geometry filled, member empty
  std::string error;                             // why not, when there is no image
};

// Every sector of the container file's bytes, with the geometry libdsk
// reports. A sector libdsk cannot give is an error, never zeros.
SectorRead ReadSectorContainer(std::span<const std::uint8_t> file, const SectorContainerKind& kind);

}  // namespace quentaro::containers
