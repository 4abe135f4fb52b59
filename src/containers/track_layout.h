// Places the sectors of a container that records its tracks one by one
// (cylinder, head, sector numbers as the track holds them) where a raw image
// holds them, through an ImageBuilder, and checks that the tracks make up a
// whole diskette: every track of every cylinder and head once, each holding
// sectors 1 to N once and of one size. Reading the container is the
// decoder's; the messages are tails of the caller's ("sector 5 of cylinder
// 3, head 1 is missing").
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "containers/image_builder.h"
#include "host/drives/diskette_container.h"

namespace quentaro::containers {

struct TrackShape {
  std::uint32_t heads = 0;    // 1 or 2 on a PC diskette
  std::uint32_t sectors = 0;  // N: a track holds sectors 1 to N
  std::uint32_t sector_bytes = 0;
};

class TrackLayout {
 public:
  // The highest cylinder number a track may carry: a byte in every form.
  static constexpr std::uint32_t kMaxCylinders = 256;
  static constexpr std::uint32_t kMaxSectors = 255;

  explicit TrackLayout(TrackShape shape) : shape_(shape) {}

  // Each call returns false once the file is found damaged; Error() then
  // says why, and every later call returns false too.

  // The next track (ending the one before it, as EndTrack): its cylinder
  // and head as the container records them.
  bool BeginTrack(std::uint32_t cylinder, std::uint32_t head);
  // A sector of the track begun: its number as recorded and its bytes, or
  // a sector whose bytes all hold one value (count of them as recorded).
  bool PutSector(std::uint32_t sector, std::span<const std::uint8_t> bytes);
  bool FillSector(std::uint32_t sector, std::uint8_t value, std::uint32_t count);
  // A sector the container records as unreadable; why, as "was recorded
  // with a data error" or "is recorded as unreadable".
  bool BadSector(std::uint32_t sector, const char* why);
  // A sector the container leaves out as one DOS does not use (TeleDisk's
  // "DOS allocated sectors only"): its bytes are no part of any file, and
  // only stand for a free cluster. Taken, filled, where it lies past the
  // image's leading part; in the leading part (boot sector, FATs, root
  // directory), which DOS always uses, it is damage.
  bool UnusedSector(std::uint32_t sector);
  // The track begun holds all of its sectors 1 to N.
  bool EndTrack();

  // After the last track (ending it): every track of cylinders 0 to the
  // highest seen is there. The image, of the kind given, with the geometry the tracks hold.
  std::optional<host::DisketteImage> Finish(const char* kind);

  const std::string& Error() const { return error_; }

 private:
  bool Fail(std::string why);
  bool CheckSector(std::uint32_t sector, std::uint32_t count);
  std::string Where() const;  // "cylinder 3, head 1"
  std::uint64_t Offset(std::uint32_t sector) const;

  TrackShape shape_;
  ImageBuilder builder_;
  std::vector<bool> tracks_seen_;  // cylinder * heads + head
  std::bitset<kMaxSectors + 1> sectors_seen_;
  std::uint32_t cylinder_ = 0;
  std::uint32_t head_ = 0;
  std::uint32_t cylinders_ = 0;  // the highest cylinder seen, plus one
  bool in_track_ = false;
  std::string error_;
};

}  // namespace quentaro::containers
