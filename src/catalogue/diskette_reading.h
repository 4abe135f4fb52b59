// What the catalogue keeps of a diskette, read from its source: the image's
// size and SHA-256, the free space, and every top-directory file with the
// SHA-256 of its contents, read through the FAT from the image or from the
// folder's own files, every read bounded. The caller says what the source
// is (its kind, geometry and volume label, as quentaro-label lists them).
//
// Identity, which makes the same diskette labelled again one disk of the
// catalogue: for an image, its SHA-256 ("image:HEX"), wherever it lies and
// whatever file or archive holds it (the container reader digests what it
// unpacks); for one it could not digest (its bytes written out of order over
// themselves), the SHA-256 of the file that holds it and the image's place
// in it ("file:HEX#N"); for a
// folder, which has no image, its real path and the names, sizes, stamps and
// contents of its files ("folder:HEX"): an unchanged folder labelled again
// is the same disk, a folder whose files changed is a new one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "catalogue/catalogue.h"

namespace quentaro::catalogue {

// Nothing larger is read whole: the largest diskette image is 2.88 MB, so
// this leaves room for any disk a label is made of and bounds what a wrong
// path can make the program read.
inline constexpr std::uint64_t kMaxImageBytes = 64ull << 20;
// A folder's file beyond this is recorded without its digest.
inline constexpr std::uint64_t kMaxFileBytes = 64ull << 20;

struct DisketteSource {
  std::string path;
  std::optional<std::size_t> member_index;  // one image of an archive of several
  std::string member;
  // "folder", "raw image", "ImageDisk in a zip archive", ...; empty: found
  // as the diskette is read.
  std::string form;
  std::optional<Geometry> geometry;   // nothing: the one the diskette states
  std::optional<std::string> volume;  // code page 437 bytes, as DOS finds it
  std::string label;                  // the label's name
};

// The record of the diskette at source, or nothing with the reason in error.
// A volume label the source does not give is read from the root directory.
std::optional<DisketteRecord> ReadDiskette(const DisketteSource& source, std::string& error);

// What a drive of quentaro holds, as the catalogue sees it, label being the
// name its labels carry: its form and geometry (a folder, a raw image or
// floppy device with the geometry of its parameter block, or the one image
// of a container or archive with its kind) are found as ReadDiskette reads
// it. Nothing, with why, when there is nothing at the path.
std::optional<DisketteSource> DriveDisketteSource(const std::string& path, const std::string& label,
                                                  std::string& error);

// The UTF-8 text of code page 437 bytes, as the catalogue keeps names.
std::string Cp437Text(std::string_view bytes);

}  // namespace quentaro::catalogue
