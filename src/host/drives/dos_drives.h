// DOS's directory search and free-space services over the drives A: and B:
// (INT 21h functions 4Eh find first, 4Fh find next, 2Fh the disk transfer
// area, 36h free space), each drive a DriveSource or nothing. The Linux
// platform owns one and answers those calls through it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/drives/drive_source.h"
#include "platform/platform.h"

namespace quentaro::host {

class DosDrives {
 public:
  // A null source is a drive without a diskette.
  DosDrives(std::unique_ptr<DriveSource> drive_a, std::unique_ptr<DriveSource> drive_b);
  // The sources for the paths of the command line; no path, no diskette.
  DosDrives(const std::optional<std::string>& path_a, const std::optional<std::string>& path_b);

  // Find first: pattern is "A:" or "B:" and an 8.3 pattern with wildcards
  // (the root folder only; "A:\*.*" is the same as "A:*.*"). Reads the drive
  // afresh and keeps the entries the search attribute and the pattern admit.
  // 0 and the first of them in the transfer area, or an error code with the
  // transfer area as it was.
  int FindFirst(std::string_view pattern, std::uint8_t attribute);
  // Find next of the same search: 0 and the next entry, or kDosNoMoreFiles
  // with the transfer area as it was.
  int FindNext();
  const dos::SearchRecord& DiskTransferArea() const { return dta_; }

  // Free space of drive 1 (A:) or 2 (B:), nothing without a readable diskette.
  std::optional<std::uint64_t> DiskFreeBytes(int drive);

  // Why the last read of drive 1 or 2 found no readable diskette, where its
  // source said; empty after a read that worked.
  std::string LastProblem(int drive) const;

 private:
  DriveSource* Source(int drive) const;
  void Fill(std::size_t index);

  std::array<std::unique_ptr<DriveSource>, 2> drives_;
  std::array<std::string, 2> problems_;
  std::vector<dos::DirEntry> found_;
  std::vector<std::uint16_t> found_slots_;  // each entry's place in the directory
  std::size_t next_ = 0;
  int search_drive_ = 0;
  std::uint8_t search_attribute_ = 0;
  std::string search_field_;  // the pattern's 11 positions
  dos::SearchRecord dta_{};
};

}  // namespace quentaro::host
