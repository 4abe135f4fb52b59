#include "containers/track_layout.h"

#include <algorithm>

#include "containers/limits.h"

namespace quentaro::containers {

bool TrackLayout::Fail(std::string why) {
  if (error_.empty()) error_ = std::move(why);
  return false;
}

std::string TrackLayout::Where() const {
  return "cylinder " + std::to_string(cylinder_) + ", head " + std::to_string(head_);
}

std::uint64_t TrackLayout::Offset(std::uint32_t sector) const {
  const std::uint64_t track = std::uint64_t{cylinder_} * shape_.heads + head_;
  return (track * shape_.sectors + (sector - 1)) * shape_.sector_bytes;
}

bool TrackLayout::BeginTrack(std::uint32_t cylinder, std::uint32_t head) {
  if (!error_.empty()) return false;
  if (in_track_ && !EndTrack()) return false;
  if (shape_.heads == 0 || shape_.sectors == 0 || shape_.sector_bytes == 0) {
    return Fail("its tracks hold no sectors");
  }
  if (shape_.sectors > kMaxSectors) {
    return Fail("its tracks hold " + std::to_string(shape_.sectors) + " sectors, more than " +
                std::to_string(kMaxSectors));
  }
  cylinder_ = cylinder;
  head_ = head;
  if (cylinder >= kMaxCylinders) {
    return Fail("cylinder " + std::to_string(cylinder) + " is past the last a diskette has");
  }
  if (head >= shape_.heads) {
    return Fail(Where() + " is past the " + std::to_string(shape_.heads) +
                (shape_.heads == 1 ? " head" : " heads") + " the image has");
  }
  const std::size_t index = std::size_t{cylinder} * shape_.heads + head;
  if (tracks_seen_.size() <= index) tracks_seen_.resize(index + 1, false);
  if (tracks_seen_[index]) return Fail(Where() + " is recorded twice");
  tracks_seen_[index] = true;
  cylinders_ = std::max(cylinders_, cylinder + 1);
  sectors_seen_.reset();
  in_track_ = true;
  return true;
}

bool TrackLayout::CheckSector(std::uint32_t sector, std::uint32_t count) {
  if (!error_.empty()) return false;
  if (!in_track_) return Fail("a sector is recorded outside a track");
  if (sector < 1 || sector > shape_.sectors) {
    return Fail(Where() + " holds a sector numbered " + std::to_string(sector) + " (1 to " +
                std::to_string(shape_.sectors) + " expected)");
  }
  // Named only for a message: this runs for every sector of every image.
  auto name = [&] { return "sector " + std::to_string(sector) + " of " + Where(); };
  if (sectors_seen_[sector]) return Fail(name() + " is recorded twice");
  sectors_seen_[sector] = true;
  if (count != shape_.sector_bytes) {
    return Fail(name() + " holds " + std::to_string(count) + " bytes, not " +
                std::to_string(shape_.sector_bytes));
  }
  return true;
}

bool TrackLayout::PutSector(std::uint32_t sector, std::span<const std::uint8_t> bytes) {
  if (!CheckSector(sector, static_cast<std::uint32_t>(bytes.size()))) return false;
  if (!builder_.Write(Offset(sector), bytes)) {
    return Fail(std::string("the image is larger than ") + kMaxImageText);
  }
  return true;
}

bool TrackLayout::FillSector(std::uint32_t sector, std::uint8_t value, std::uint32_t count) {
  if (!CheckSector(sector, count)) return false;
  if (!builder_.Fill(Offset(sector), value, count)) {
    return Fail(std::string("the image is larger than ") + kMaxImageText);
  }
  return true;
}

bool TrackLayout::BadSector(std::uint32_t sector, const char* why) {
  if (!CheckSector(sector, shape_.sector_bytes)) return false;
  return Fail("sector " + std::to_string(sector) + " of " + Where() + " " + why);
}

bool TrackLayout::UnusedSector(std::uint32_t sector) {
  // What DOS's FORMAT writes into a sector no file has used.
  static constexpr std::uint8_t kFormatFill = 0xF6;
  if (!error_.empty()) return false;
  if (in_track_ && sector >= 1 && sector <= shape_.sectors && builder_.Keeps(Offset(sector))) {
    return BadSector(sector, "is recorded without its data");
  }
  return FillSector(sector, kFormatFill, shape_.sector_bytes);
}

bool TrackLayout::EndTrack() {
  if (!error_.empty()) return false;
  in_track_ = false;
  for (std::uint32_t sector = 1; sector <= shape_.sectors; ++sector) {
    if (!sectors_seen_[sector]) {
      return Fail("sector " + std::to_string(sector) + " of " + Where() + " is missing");
    }
  }
  return true;
}

std::optional<host::DisketteImage> TrackLayout::Finish(const char* kind) {
  if (in_track_) EndTrack();
  if (!error_.empty()) return std::nullopt;
  if (cylinders_ == 0) {
    Fail("it holds no tracks");
    return std::nullopt;
  }
  for (std::size_t index = 0; index < std::size_t{cylinders_} * shape_.heads; ++index) {
    if (index >= tracks_seen_.size() || !tracks_seen_[index]) {
      cylinder_ = static_cast<std::uint32_t>(index / shape_.heads);
      head_ = static_cast<std::uint32_t>(index % shape_.heads);
      Fail(Where() + " is missing");
      return std::nullopt;
    }
  }
  host::DisketteImage image;
  image.kind = kind;
  image.geometry = {.cylinders = cylinders_,
                    .heads = shape_.heads,
                    .sectors = shape_.sectors,
                    .sector_bytes = shape_.sector_bytes};
  std::move(builder_).Finish(image);
  return image;
}

}  // namespace quentaro::containers
