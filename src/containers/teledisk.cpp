// TeleDisk (.TD0): a 12-byte image header, an optional comment, then one
// record a track (a 4-byte header, then each sector's 6-byte header and its
// data block) up to a track whose sector count is FFh. Every header carries
// a CRC-16 (polynomial A097h, from 0) or its low byte, and each sector the
// low byte of its data's: all of them are checked. Advanced compression
// ("td") is left to libdsk.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "containers/image_builder.h"
#include "containers/limits.h"
#include "containers/sector_formats.h"
#include "platform/little_endian.h"

namespace quentaro::containers {

namespace {

constexpr std::size_t kImageHeaderBytes = 12;
constexpr std::size_t kCommentHeaderBytes = 10;
constexpr std::size_t kSectorHeaderBytes = 6;

// Image header fields.
constexpr std::size_t kSteppingAt = 7;
constexpr std::size_t kSidesAt = 9;
constexpr std::size_t kHeaderCrcAt = 10;
constexpr std::uint8_t kCommentPresent = 0x80;  // in the stepping byte

// The sector count of the track record that ends the image.
constexpr std::uint8_t kEndOfImage = 0xFF;

// Sector header flags. A sector TeleDisk skipped (unallocated in DOS's
// view), or found without a data field, has no data block in the file.
constexpr std::uint8_t kSectorDuplicated = 0x01;
constexpr std::uint8_t kSectorCrcError = 0x02;
constexpr std::uint8_t kSectorSkipped = 0x10;
constexpr std::uint8_t kSectorWithoutData = 0x20;

// Size codes 0 to 6: 128 to 8192 bytes.
constexpr std::uint8_t kMaxSizeCode = 6;
constexpr std::size_t kMaxSectorBytes = 128u << kMaxSizeCode;

// How a sector's data block codes its bytes.
constexpr std::uint8_t kEncodingRaw = 0;
constexpr std::uint8_t kEncodingPattern = 1;  // a count, then a 2-byte pattern
constexpr std::uint8_t kEncodingRuns = 2;     // run-length blocks

// The TeleDisk CRC-16: polynomial A097h, most significant bit first, from 0.
constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0xA097 : crc << 1;
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}
constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();

std::uint16_t Crc(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0) {
  for (const std::uint8_t byte : bytes) {
    crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ byte) & 0xFF]);
  }
  return crc;
}

// What follows the image header, taken a record at a time: straight from
// the file, or as the LZHUF decoder unpacks it.
class RecordStream {
 public:
  explicit RecordStream(std::span<const std::uint8_t> rest) : rest_(rest) {}

  // The next count bytes; nothing when the file ends first.
  std::optional<std::span<const std::uint8_t>> Take(std::size_t count) {
    if (rest_.size() < count) return std::nullopt;
    const std::span<const std::uint8_t> taken = rest_.first(count);
    rest_ = rest_.subspan(count);
    return taken;
  }

 private:
  std::span<const std::uint8_t> rest_;
};

std::string TrackName(unsigned cylinder, unsigned head) {
  return "cylinder " + std::to_string(cylinder) + ", head " + std::to_string(head);
}

std::string SectorName(unsigned sector, unsigned cylinder, unsigned head) {
  return "sector " + std::to_string(sector) + " of " + TrackName(cylinder, head);
}

// Undoes a data block's coding into out, which must come out exactly full.
bool DecodeBlock(std::uint8_t encoding, std::span<const std::uint8_t> block,
                 std::span<std::uint8_t> out) {
  const std::size_t size = out.size();
  if (encoding == kEncodingPattern) {
    if (block.size() != 4 || std::size_t{platform::Le16(block, 0)} * 2 != size) return false;
    for (std::size_t i = 0; i < size; i += 2) {
      out[i] = block[2];
      out[i + 1] = block[3];
    }
    return true;
  }
  // Run-length blocks: a kind byte of 0 is followed by a count and that many
  // bytes as they are; a kind k of 1 or more by a count and a pattern of 2k
  // bytes, repeated count times.
  std::size_t at = 0;
  std::size_t filled = 0;
  while (at < block.size()) {
    if (block.size() - at < 2) return false;
    const std::size_t kind = block[at];
    const std::size_t count = block[at + 1];
    at += 2;
    const std::size_t pattern = kind == 0 ? count : kind * 2;
    const std::size_t repeats = kind == 0 ? 1 : count;
    if (block.size() - at < pattern || (size - filled) / (pattern == 0 ? 1 : pattern) < repeats) {
      return false;
    }
    for (std::size_t r = 0; r < repeats; ++r) {
      std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(at), pattern,
                  out.begin() + static_cast<std::ptrdiff_t>(filled));
      filled += pattern;
    }
    at += pattern;
  }
  return filled == size;
}

// Walks every track record, writing each sector where a raw image of the
// diskette holds it; the error, or an empty string once the image is whole.
std::string WalkTracks(RecordStream& in, unsigned heads, ImageBuilder& builder,
                       platform::DisketteGeometry& geometry) {
  std::bitset<256 * 2> tracks_seen;
  unsigned cylinders = 0;
  unsigned sectors = 0;          // a track, as the first track gives them
  std::size_t sector_bytes = 0;  // as the first sector gives them
  std::optional<std::pair<unsigned, unsigned>> last_track;
  std::array<std::uint8_t, kMaxSectorBytes> sector_buffer;

  for (;;) {
    const auto count_byte = in.Take(1);
    if (!count_byte) {
      if (!last_track) return "cut short before its first track";
      return "cut short after " + TrackName(last_track->first, last_track->second);
    }
    const unsigned count = (*count_byte)[0];
    if (count == kEndOfImage) break;
    const auto rest = in.Take(3);
    if (!rest) return "cut short in a track header";
    const unsigned cylinder = (*rest)[0];
    const unsigned head = (*rest)[1];
    const std::array<std::uint8_t, 3> header = {static_cast<std::uint8_t>(count), (*rest)[0],
                                                (*rest)[1]};
    if ((Crc(header) & 0xFF) != (*rest)[2]) {
      return "the header of " + TrackName(cylinder, head) + " does not match its CRC";
    }
    if (head >= heads) {
      return TrackName(cylinder, head) + " is past the " + std::to_string(heads) +
             (heads == 1 ? " side" : " sides") + " the image header gives";
    }
    const std::size_t track_index = cylinder * 2 + head;
    if (tracks_seen.test(track_index)) return TrackName(cylinder, head) + " is there twice";
    tracks_seen.set(track_index);
    if (!last_track) {
      if (count == 0) return TrackName(cylinder, head) + " holds no sectors";
      sectors = count;
    }
    last_track = {cylinder, head};
    cylinders = std::max(cylinders, cylinder + 1);

    std::bitset<256> sectors_seen;
    const std::string cut_short = "cut short in " + TrackName(cylinder, head);
    for (unsigned s = 0; s < count; ++s) {
      const auto sector_header = in.Take(kSectorHeaderBytes);
      if (!sector_header) return cut_short;
      const unsigned number = (*sector_header)[2];
      const unsigned size_code = (*sector_header)[3];
      const unsigned flags = (*sector_header)[4];
      const std::string name = SectorName(number, cylinder, head);
      if ((flags & (kSectorSkipped | kSectorWithoutData)) != 0 || size_code > kMaxSizeCode) {
        return name + " is recorded without its data";
      }
      if ((flags & kSectorCrcError) != 0) return name + " was read with a CRC error";
      if ((flags & kSectorDuplicated) != 0) return name + " is on its track twice";
      if (number < 1 || number > sectors) {
        return name + " is outside 1 to " + std::to_string(sectors);
      }
      const std::size_t bytes = std::size_t{128} << size_code;
      if (sector_bytes == 0) sector_bytes = bytes;
      if (bytes != sector_bytes) {
        return name + " holds " + std::to_string(bytes) + " bytes, not " +
               std::to_string(sector_bytes);
      }
      if (sectors_seen.test(number)) return name + " is there twice";
      sectors_seen.set(number);

      const auto data_header = in.Take(3);
      if (!data_header) return cut_short;
      const std::size_t block_bytes = platform::Le16(*data_header, 0);
      const std::uint8_t encoding = (*data_header)[2];
      if (block_bytes == 0) return "the data of " + name + " has no length";
      const auto block = in.Take(block_bytes - 1);
      if (!block) return cut_short;
      std::span<const std::uint8_t> data;
      if (encoding == kEncodingRaw) {
        if (block->size() != bytes) return "the data of " + name + " is not its sector's size";
        data = *block;
      } else if (encoding == kEncodingPattern || encoding == kEncodingRuns) {
        const std::span<std::uint8_t> out(sector_buffer.data(), bytes);
        if (!DecodeBlock(encoding, *block, out)) {
          return "the data of " + name + " does not fill its sector";
        }
        data = out;
      } else {
        return "the data of " + name + " has an unknown coding " + std::to_string(encoding);
      }
      if ((Crc(data) & 0xFF) != (*sector_header)[5]) {
        return "the data of " + name + " does not match its CRC";
      }
      const std::uint64_t offset =
          ((std::uint64_t{cylinder} * heads + head) * sectors + (number - 1)) * sector_bytes;
      if (!builder.Write(offset, data)) {
        return std::string("holds more than ") + kMaxImageText;
      }
    }
    for (unsigned number = 1; number <= sectors; ++number) {
      if (!sectors_seen.test(number)) return SectorName(number, cylinder, head) + " is missing";
    }
  }

  if (!last_track) return "holds no tracks";
  for (unsigned cylinder = 0; cylinder < cylinders; ++cylinder) {
    for (unsigned head = 0; head < heads; ++head) {
      if (!tracks_seen.test(cylinder * 2 + head)) return TrackName(cylinder, head) + " is missing";
    }
  }
  geometry = {.cylinders = cylinders,
              .heads = heads,
              .sectors = sectors,
              .sector_bytes = static_cast<std::uint32_t>(sector_bytes)};
  return "";
}

}  // namespace

SectorRead ReadTeleDisk(std::span<const std::uint8_t> file) {
  // Initialised member by member: sector_container.h still has a
  // SectorRead of its own, without `unsupported`, whose implicit
  // constructor the linker may choose for this one.
  SectorRead result{};
  if (file.size() < kImageHeaderBytes) {
    result.error = "cut short in its header";
    return result;
  }
  const std::span<const std::uint8_t> header = file.first(kImageHeaderBytes);
  if (Crc(header.first(kHeaderCrcAt)) != platform::Le16(header, kHeaderCrcAt)) {
    result.error = "header CRC does not match";
    return result;
  }
  const bool advanced = header[0] == 't';
  if (advanced) {
    // Left to libdsk for now.
    result.unsupported = true;
    return result;
  }
  RecordStream in(file.subspan(kImageHeaderBytes));

  if ((header[kSteppingAt] & kCommentPresent) != 0) {
    const auto comment_header = in.Take(kCommentHeaderBytes);
    if (!comment_header) {
      result.error = "cut short in its comment";
      return result;
    }
    const auto comment = in.Take(platform::Le16(*comment_header, 2));
    if (!comment) {
      result.error = "cut short in its comment";
      return result;
    }
    const std::uint16_t crc = Crc(*comment, Crc(comment_header->subspan(2)));
    if (crc != platform::Le16(*comment_header, 0)) {
      result.error = "comment CRC does not match";
      return result;
    }
  }

  // A one-sided image says 1; every other value has meant two sides.
  const unsigned heads = header[kSidesAt] == 1 ? 1 : 2;
  ImageBuilder builder;
  platform::DisketteImage image;
  result.error = WalkTracks(in, heads, builder, image.geometry);
  if (!result.error.empty()) return result;
  image.kind = "TeleDisk";
  std::move(builder).Finish(image);
  result.image = std::move(image);
  return result;
}

}  // namespace quentaro::containers
