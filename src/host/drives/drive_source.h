// What a drive letter stands for on Linux: a folder, a FAT disk image (raw
// or in a container or archive) or a floppy device. A source lists its root directory afresh at
// every call and never writes; one that holds no readable diskette answers nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/dir_entry.h"

namespace quentaro::host {

class DriveSource {
 public:
  virtual ~DriveSource() = default;
  // The root directory in its own order, every entry a search could find or
  // skip by attribute (deleted and long-name slots are not entries); nothing
  // when no readable diskette is there.
  virtual std::optional<std::vector<dos::DirEntry>> ReadDirectory() = 0;
  // Free bytes, nothing when no readable diskette is there.
  virtual std::optional<std::uint64_t> FreeBytes() = 0;
  // Why the last read found no readable diskette, where the source can say
  // more than that (a damaged container, an archive of several images);
  // empty otherwise.
  virtual std::string LastProblem() const { return {}; }
};

// The source for a path given on the command line: a directory, a file or
// device read as a FAT image, or else a file that holds one in another form
// (see diskette_container.h). The path is looked at anew at every read, so a
// swapped diskette or image shows its new contents.
std::unique_ptr<DriveSource> OpenDriveSource(const std::string& path);

// A diskette read once: its root directory and free space as they were at
// that reading, for a job that must label what it read even when the source
// changes or goes away meanwhile. Nothing when either cannot be read: such a
// source is unreadable, never an empty diskette.
std::unique_ptr<DriveSource> ReadDriveOnce(DriveSource& source);

}  // namespace quentaro::host
