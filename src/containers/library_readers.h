// The forms our own readers leave to Debian's libraries: libdsk reads the
// sector containers we do not decode (the CPCEMU disk images, variants of
// the others). It lives in quentaro-container-libraries.so, opened only when
// a file needs it, in a child process of its own (libraries/libdsk_reader.cpp).
#pragma once

#include <span>

#include "containers/sector_formats.h"

namespace quentaro::containers {

// The container file's sectors read by libdsk's driver (libdsk's name),
// kind naming the image as messages show it.
SectorRead ReadWithLibdsk(std::span<const std::uint8_t> file, const char* driver, const char* kind);

// The module's entry point: it fills its answer and returns 0, or
// kModuleOutOfMemory (host/process/module.h).
inline constexpr const char* kLibraryModule = "container-libraries";
inline constexpr const char* kLibdskEntryPoint = "QuentaroReadWithLibdsk";
using LibdskEntryPoint = int (*)(std::span<const std::uint8_t> file, const char* driver,
                                 const char* kind, SectorRead& result);

}  // namespace quentaro::containers
