// The forms our own readers leave to Debian's libraries: libdsk for the
// sector containers we do not decode (the CPCEMU disk images, variants of
// the others), libarchive for archive methods we do not unpack. Both live in
// quentaro-container-libraries.so, opened only when a file needs one of
// them: loading libarchive alone (it maps libxml2 and ICU) costs more than
// reading a diskette.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "containers/archive_members.h"
#include "containers/sector_formats.h"

namespace quentaro::containers {

// The container file's sectors read by libdsk's driver (libdsk's name),
// kind naming the image as messages show it.
SectorRead ReadWithLibdsk(std::span<const std::uint8_t> file, const char* driver, const char* kind);

// The archive source holds, read by libarchive; nothing, with why in error,
// when libarchive cannot be had or does not read it.
std::unique_ptr<ArchiveMembers> OpenWithLibarchive(SourceBytes& source, std::string& error);

// The module's entry points: each fills its answer and returns 0, or
// kModuleOutOfMemory (host/process/module.h).
inline constexpr const char* kLibraryModule = "container-libraries";
inline constexpr const char* kLibdskEntryPoint = "QuentaroReadWithLibdsk";
inline constexpr const char* kLibarchiveEntryPoint = "QuentaroOpenWithLibarchive";
using LibdskEntryPoint = int (*)(std::span<const std::uint8_t> file, const char* driver,
                                 const char* kind, SectorRead& result);
using LibarchiveEntryPoint = int (*)(SourceBytes& source, std::unique_ptr<ArchiveMembers>& members,
                                     std::string& error);

}  // namespace quentaro::containers
