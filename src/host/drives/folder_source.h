// A folder standing in for a diskette: a mounted one or any directory. Only
// regular files count (a symbolic link to one too), each under a DOS short
// name; on a vfat mount the volume's own short names and order, elsewhere
// valid 8.3 names in capitals and VFAT-style aliases for the rest.
#pragma once

#include <string>

#include "host/drives/drive_source.h"

namespace quentaro::host {

class FolderSource final : public DriveSource {
 public:
  explicit FolderSource(std::string path) : path_(std::move(path)) {}
  // Sorted by host name, so the listing and the aliases stay the same from
  // one reading to the next; on vfat the directory's own order. A name that
  // starts with a point is hidden, a file nobody may write is read-only.
  std::optional<std::vector<dos::DirEntry>> ReadDirectory() override;
  // statvfs: the bytes available to an unprivileged user.
  std::optional<std::uint64_t> FreeBytes() override;

 private:
  std::string path_;
};

}  // namespace quentaro::host
