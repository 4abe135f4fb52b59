// ImageDisk (.IMD): an ASCII signature line and comment ended by 1Ah, then
// each track as ImageDisk read it: mode, cylinder, head (whose top bits say
// which optional maps follow), sector count, sector size code, the sector
// numbering map, the optional cylinder and head maps, and one data record a
// sector. The form has no checksums: what it records is checked for sense
// and for a whole diskette (track_layout.h).
#include <algorithm>
#include <cstring>

#include "containers/sector_formats.h"
#include "containers/track_layout.h"

namespace quentaro::containers {

namespace {

constexpr char kSignature[] = "IMD ";
constexpr std::uint8_t kCommentEnd = 0x1A;

// The modes name a recording's data rate and FM or MFM: 0 to 5.
constexpr std::uint8_t kLastMode = 5;
// Sector size codes 0 to 6 stand for 128 << code bytes.
constexpr std::uint8_t kLastSizeCode = 6;
// The head byte's top bits: a sector cylinder map or a sector head map
// follows the numbering map. Only bit 0 is the head itself.
constexpr std::uint8_t kCylinderMapFlag = 0x80;
constexpr std::uint8_t kHeadMapFlag = 0x40;
constexpr std::uint8_t kHeadBit = 0x01;

// Sector data records: 0 no data; 1 to 8 are data, either a whole sector
// ("normal") or one byte that fills it ("compressed"), as a plain sector,
// a sector with a deleted-data address mark, or one read with a data error.
constexpr std::uint8_t kUnavailable = 0;
constexpr std::uint8_t kLastRecordType = 8;
bool IsCompressed(std::uint8_t type) { return type % 2 == 0; }
bool HasDataError(std::uint8_t type) { return type >= 5; }

struct TrackHeader {
  std::uint32_t cylinder = 0;
  std::uint32_t head = 0;
  std::uint32_t sector_bytes = 0;
  std::span<const std::uint8_t> numbers;  // the sector numbering map
};

// Walks the tracks of the file from offset at, calling on_track(header)
// before a track's records and on_sector(number, type, bytes) for each
// record (bytes: the sector's bytes, or the one byte that fills it; empty
// for a sector without data). Either returns false to stop. The structure's
// own damage (a cut, an unknown code) goes into error.
template <typename OnTrack, typename OnSector>
bool WalkTracks(std::span<const std::uint8_t> file, std::size_t at, std::string& error,
                OnTrack on_track, OnSector on_sector) {
  for (std::uint32_t track = 0; at < file.size(); ++track) {
    // Messages are made only for damage.
    const auto name = [&] { return "track " + std::to_string(track); };
    if (file.size() - at < 5) {
      error = "cut short in " + name();
      return false;
    }
    const std::uint8_t mode = file[at];
    const std::uint8_t head_byte = file[at + 2];
    const std::uint8_t sectors = file[at + 3];
    const std::uint8_t size_code = file[at + 4];
    TrackHeader header;
    header.cylinder = file[at + 1];
    header.head = head_byte & kHeadBit;
    const auto where = [&] {
      return name() + " (cylinder " + std::to_string(header.cylinder) + ", head " +
             std::to_string(header.head) + ")";
    };
    if (mode > kLastMode) {
      error = where() + " has an unknown mode " + std::to_string(mode);
      return false;
    }
    if ((head_byte & ~(kCylinderMapFlag | kHeadMapFlag | kHeadBit)) != 0) {
      error = where() + " has an unknown head value " + std::to_string(head_byte);
      return false;
    }
    if (size_code > kLastSizeCode) {
      error = where() + " has an unknown sector size code " + std::to_string(size_code);
      return false;
    }
    header.sector_bytes = 128u << size_code;
    at += 5;
    const std::size_t maps = 1u + ((head_byte & kCylinderMapFlag) != 0 ? 1u : 0u) +
                             ((head_byte & kHeadMapFlag) != 0 ? 1u : 0u);
    if (file.size() - at < maps * sectors) {
      error = "cut short in " + where();
      return false;
    }
    header.numbers = file.subspan(at, sectors);
    at += maps * sectors;
    if (!on_track(header)) return false;
    for (std::uint8_t number : header.numbers) {
      if (at >= file.size()) {
        error = "cut short in " + where();
        return false;
      }
      const std::uint8_t type = file[at++];
      if (type > kLastRecordType) {
        error = where() + " holds a sector record of unknown type " + std::to_string(type);
        return false;
      }
      std::size_t length = 0;
      if (type != kUnavailable) length = IsCompressed(type) ? 1 : header.sector_bytes;
      if (file.size() - at < length) {
        error = "cut short in " + where();
        return false;
      }
      if (!on_sector(number, type, file.subspan(at, length))) return false;
      at += length;
    }
  }
  return true;
}

}  // namespace

SectorRead ReadImageDisk(std::span<const std::uint8_t> file) {
  // Initialised member by member: sector_container.h still has a
  // SectorRead of its own, whose implicit constructor the linker may
  // choose for this one.
  SectorRead read{};
  const std::size_t signature = std::strlen(kSignature);
  if (file.size() < signature || !std::equal(kSignature, kSignature + signature, file.begin())) {
    read.error = "it does not begin with \"IMD \"";
    return read;
  }
  const auto comment_end = std::find(file.begin(), file.end(), kCommentEnd);
  if (comment_end == file.end()) {
    read.error = "cut short in its comment";
    return read;
  }
  const std::size_t tracks = static_cast<std::size_t>(comment_end - file.begin()) + 1;

  // The raw image's order needs the number of heads before the first
  // sector is placed: a first walk checks the structure and learns the
  // shape (heads from every track, sectors and their size from the first).
  TrackShape shape;
  bool first = true;
  const bool sound = WalkTracks(
      file, tracks, read.error,
      [&](const TrackHeader& header) {
        shape.heads = std::max(shape.heads, header.head + 1);
        if (first) {
          shape.sectors = static_cast<std::uint32_t>(header.numbers.size());
          shape.sector_bytes = header.sector_bytes;
          first = false;
        }
        return true;
      },
      [](std::uint8_t, std::uint8_t, std::span<const std::uint8_t>) { return true; });
  if (!sound) return read;

  TrackLayout layout(shape);
  std::uint32_t sector_bytes = 0;  // as the track being walked gives them
  WalkTracks(
      file, tracks, read.error,
      [&](const TrackHeader& header) {
        sector_bytes = header.sector_bytes;
        return layout.BeginTrack(header.cylinder, header.head);
      },
      [&](std::uint8_t number, std::uint8_t type, std::span<const std::uint8_t> bytes) {
        if (type == kUnavailable) return layout.BadSector(number, "is recorded as unavailable");
        if (HasDataError(type)) return layout.BadSector(number, "was recorded with a data error");
        if (IsCompressed(type)) return layout.FillSector(number, bytes[0], sector_bytes);
        return layout.PutSector(number, bytes);
      });
  read.image = layout.Finish("ImageDisk");
  if (!read.image) read.error = layout.Error();
  return read;
}

}  // namespace quentaro::containers
