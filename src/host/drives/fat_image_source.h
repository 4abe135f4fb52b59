// A FAT12 or FAT16 volume in an image file or on a floppy device, both
// opened read-only, anew at every read, and read through the FAT reading of
// dos/fat_volume.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dos/fat_volume.h"
#include "host/drives/diskette_container.h"
#include "host/drives/drive_source.h"

namespace quentaro::host {

// An image file or a block device. Anything else at the path (a folder, a
// pipe, a terminal) is no diskette, and so is a device without a medium.
class FatImageSource final : public DriveSource {
 public:
  explicit FatImageSource(std::string path) : path_(std::move(path)) {}
  std::optional<std::vector<dos::DirEntry>> ReadDirectory() override;
  std::optional<std::uint64_t> FreeBytes() override;

 private:
  std::string path_;
};

// The geometry a raw image's boot sector states in its parameter block (DOS 2
// and later); nothing when the file cannot be read or states none.
std::optional<DisketteGeometry> RawImageGeometry(const std::string& path);

}  // namespace quentaro::host
