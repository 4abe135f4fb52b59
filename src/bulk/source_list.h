// The diskettes a list of SOURCEs stands for, and what each one is. Every
// source is one diskette, except an archive that holds several images: each
// of them is a diskette of its own, in the archive's order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/drives/diskette_container.h"

namespace quentaro::bulk {

struct Diskette {
  std::string source;
  std::optional<std::size_t> member_index;  // one image of an archive of several
  std::string member;                       // its name in the archive

  // "disks.zip (GAME.IMD)", or the source alone.
  std::string Shown() const { return member.empty() ? source : source + " (" + member + ")"; }
};

std::vector<Diskette> ExpandSources(const std::vector<std::string>& sources);

// What --list-sources says of a diskette.
struct DisketteFacts {
  std::string kind;  // "folder", "raw image", "ImageDisk", "raw image in a zip archive", ...
  std::optional<host::DisketteGeometry> geometry;
  std::optional<std::string> volume;  // the volume label, where there is one
  int files = 0;                      // the files a label job lists
  std::string error;                  // why the diskette cannot be read; the rest is then empty
};

DisketteFacts DescribeDiskette(const Diskette& diskette);

// One line of --list-sources, without the source's name:
// "raw image, 80 cylinders, 2 heads, 18 sectors of 512 bytes, volume GAMES, 5 files".
std::string FactsLine(const DisketteFacts& facts);

}  // namespace quentaro::bulk
