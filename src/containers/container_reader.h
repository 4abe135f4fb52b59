// The reader of diskette images that are not raw images on their own: a
// sector container (sector_container.h), or an archive or compressed file
// (zip, 7z, tar plain or compressed, gzip, xz, lzma, bzip2) that holds a raw
// image or a container: zip and the compressed streams read by our own
// readers (archive_members.h), 7z and tar by libarchive, linked in
// (libarchive_reader.h). Everything is recognised by its bytes, never by its
// name, checked whole, and unpacked in memory within the bounds of
// limits.h, keeping only the image's leading part (image_builder.h).
// Nothing is written to the source, which is opened read-only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "host/drives/diskette_container.h"

namespace quentaro::containers {

host::ContainerRead ReadContainer(const std::string& path, const host::ImageChoice& choice);
// The same, an archive's unpacking given this long (kDecodeSeconds above)
// before it counts as damaged.
host::ContainerRead ReadContainer(const std::string& path, const host::ImageChoice& choice,
                                  std::chrono::milliseconds unpacking);

// How many archive members the readings in this process have looked at,
// for the tests and the bench: an archive of N images read image after
// image costs a number of visits linear in N.
std::uint64_t MemberVisits();

// The reader, for a program or test that links this library in; the module
// built from it (module/entry.cpp) answers through ReadContainer too.
const host::ContainerReader& Reader();

}  // namespace quentaro::containers
