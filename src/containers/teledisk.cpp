// TeleDisk (.TD0): a 12-byte image header, an optional comment, then one
// record a track (a 4-byte header, then each sector's 6-byte header and its
// data block) up to a track whose sector count is FFh. The image header,
// the comment and each track header carry a CRC-16 (polynomial A097h, from
// 0) or its low byte, and each sector header the low byte of its data's:
// all of them are checked. With advanced compression ("td") everything
// after the image header is an LZHUF stream, unpacked as the tracks are
// walked.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "containers/limits.h"
#include "containers/lzhuf.h"
#include "containers/sector_formats.h"
#include "containers/track_layout.h"
#include "dos/little_endian.h"

namespace quentaro::containers {

namespace {

constexpr std::size_t kImageHeaderBytes = 12;
constexpr std::size_t kCommentHeaderBytes = 10;
constexpr std::size_t kSectorHeaderBytes = 6;

// Image header fields.
constexpr std::size_t kVersionAt = 4;
constexpr std::size_t kSteppingAt = 7;
constexpr std::size_t kSidesAt = 9;
constexpr std::size_t kHeaderCrcAt = 10;
constexpr std::uint8_t kCommentPresent = 0x80;  // in the stepping byte

// TeleDisk 1.x coded its advanced compression with LZW, not LZHUF; its
// version byte reads 10 for 1.0, 21 for 2.1.
constexpr std::uint8_t kFirstLzhufVersion = 20;

// A sound image's stream is its sectors and a few bytes of headers for
// each; one that unpacks to more is refused before it costs much time.
constexpr std::uint64_t kMaxStreamBytes = 2 * kMaxImageBytes;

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
// Eight bytes at a time, every sector's data being checked: table k gives
// what a byte adds to the CRC when k more bytes follow it.
using CrcTables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0xA097 : crc << 1;
    tables[0][i] = static_cast<std::uint16_t>(crc);
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      const unsigned before = tables[k - 1][i];
      tables[k][i] = static_cast<std::uint16_t>((before << 8) ^ tables[0][before >> 8]);
    }
  }
  return tables;
}
constexpr CrcTables kCrcTables = MakeCrcTables();

std::uint16_t Crc(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0) {
  const auto& t = kCrcTables;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    crc =
        static_cast<std::uint16_t>(t[7][bytes[i] ^ (crc >> 8)] ^ t[6][bytes[i + 1] ^ (crc & 0xFF)] ^
                                   t[5][bytes[i + 2]] ^ t[4][bytes[i + 3]] ^ t[3][bytes[i + 4]] ^
                                   t[2][bytes[i + 5]] ^ t[1][bytes[i + 6]] ^ t[0][bytes[i + 7]]);
  }
  for (; i < bytes.size(); ++i) {
    crc = static_cast<std::uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ bytes[i]) & 0xFF]);
  }
  return crc;
}

// What follows the image header, taken a record at a time: straight from
// the file, or as the LZHUF decoder unpacks it.
class RecordStream {
 public:
  explicit RecordStream(std::span<const std::uint8_t> rest) : rest_(rest) {}
  explicit RecordStream(LzhufDecoder& decoder) : decoder_(&decoder), buffer_(0xFFFF) {}

  // The next count bytes (at most FFFFh), valid until the next Take;
  // nothing when the stream ends first.
  std::optional<std::span<const std::uint8_t>> Take(std::size_t count) {
    if (decoder_ == nullptr) {
      if (rest_.size() < count) return std::nullopt;
      const std::span<const std::uint8_t> taken = rest_.first(count);
      rest_ = rest_.subspan(count);
      return taken;
    }
    if (count > buffer_.size()) return std::nullopt;
    if (count > kMaxStreamBytes - unpacked_) {
      past_limit_ = true;
      return std::nullopt;
    }
    const std::span<std::uint8_t> taken(buffer_.data(), count);
    if (decoder_->Read(taken) != count) return std::nullopt;
    unpacked_ += count;
    return taken;
  }

  // The next N bytes as a copy, which stays when more is taken.
  template <std::size_t N>
  std::optional<std::array<std::uint8_t, N>> TakeCopy() {
    const auto taken = Take(N);
    if (!taken) return std::nullopt;
    std::array<std::uint8_t, N> copy;
    std::copy_n(taken->begin(), N, copy.begin());
    return copy;
  }

  // The stream ended because it unpacks past kMaxStreamBytes.
  bool PastLimit() const { return past_limit_; }

 private:
  std::span<const std::uint8_t> rest_;
  LzhufDecoder* decoder_ = nullptr;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t unpacked_ = 0;
  bool past_limit_ = false;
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
    if (block.size() != 4 || std::size_t{dos::Le16(block, 0)} * 2 != size) return false;
    // The pattern, then what is filled so far copied after itself.
    out[0] = block[2];
    out[1] = block[3];
    for (std::size_t done = 2; done < size; done *= 2) {
      std::copy_n(out.begin(), std::min(done, size - done),
                  out.begin() + static_cast<std::ptrdiff_t>(done));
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

// Walks every track record, laying each sector out where a raw image of
// the diskette holds it: the image, or nothing and the error in error.
std::optional<host::DisketteImage> WalkTracks(RecordStream& in, std::uint32_t heads,
                                              const char* kind, std::string& error) {
  // Made at the first sector, whose track gives the sectors a track and
  // whose size every sector must have.
  std::optional<TrackLayout> layout;
  std::optional<std::pair<unsigned, unsigned>> last_track;
  std::array<std::uint8_t, kMaxSectorBytes> sector_buffer;
  std::array<std::uint8_t, 4> pattern_block{};  // the last pattern block, and its data's CRC
  std::optional<std::uint16_t> pattern_crc;
  auto fail = [&](std::string why) {
    error = std::move(why);
    return std::nullopt;
  };

  for (;;) {
    const auto count_byte = in.Take(1);
    if (!count_byte) {
      if (!last_track) return fail("cut short before its first track");
      return fail("cut short after " + TrackName(last_track->first, last_track->second));
    }
    const unsigned count = (*count_byte)[0];
    if (count == kEndOfImage) break;
    const auto rest = in.TakeCopy<3>();
    if (!rest) return fail("cut short in a track header");
    const unsigned cylinder = (*rest)[0];
    const unsigned head = (*rest)[1];
    const std::array<std::uint8_t, 3> header = {static_cast<std::uint8_t>(count), (*rest)[0],
                                                (*rest)[1]};
    if ((Crc(header) & 0xFF) != (*rest)[2]) {
      return fail("the header of " + TrackName(cylinder, head) + " does not match its CRC");
    }
    if (!layout && count == 0) return fail(TrackName(cylinder, head) + " holds no sectors");
    if (layout && !layout->BeginTrack(cylinder, head)) return fail(layout->Error());
    last_track = {cylinder, head};

    auto cut_short = [&] { return fail("cut short in " + TrackName(cylinder, head)); };
    for (unsigned s = 0; s < count; ++s) {
      const auto sector_header = in.TakeCopy<kSectorHeaderBytes>();
      if (!sector_header) return cut_short();
      const unsigned number = (*sector_header)[2];
      const unsigned size_code = (*sector_header)[3];
      const unsigned flags = (*sector_header)[4];
      const bool has_data = (flags & (kSectorSkipped | kSectorWithoutData)) == 0;
      const std::size_t bytes = std::size_t{128} << std::min(size_code, unsigned{kMaxSizeCode});
      if (!layout) {
        layout.emplace(TrackShape{
            .heads = heads, .sectors = count, .sector_bytes = static_cast<std::uint32_t>(bytes)});
        if (!layout->BeginTrack(cylinder, head)) return fail(layout->Error());
      }
      // A sector TeleDisk left out as unused by DOS has no data block.
      if ((flags & (kSectorSkipped | kSectorWithoutData | kSectorCrcError)) == kSectorSkipped &&
          size_code <= kMaxSizeCode) {
        if (!layout->UnusedSector(number)) return fail(layout->Error());
        continue;
      }
      const char* damage = !has_data || size_code > kMaxSizeCode ? "is recorded without its data"
                           : (flags & kSectorCrcError) != 0      ? "was read with a CRC error"
                           : (flags & kSectorDuplicated) != 0    ? "is on its track twice"
                                                                 : nullptr;
      if (damage != nullptr) {
        layout->BadSector(number, damage);
        return fail(layout->Error());
      }
      auto name = [&] { return SectorName(number, cylinder, head); };

      const auto data_header = in.TakeCopy<3>();
      if (!data_header) return cut_short();
      const std::size_t block_bytes = dos::Le16(*data_header, 0);
      const std::uint8_t encoding = (*data_header)[2];
      if (block_bytes == 0) return fail("the data of " + name() + " has no length");
      const auto block = in.Take(block_bytes - 1);
      if (!block) return cut_short();
      std::span<const std::uint8_t> data;
      if (encoding == kEncodingRaw) {
        if (block->size() != bytes) {
          return fail("the data of " + name() + " is not its sector's size");
        }
        data = *block;
      } else if (encoding == kEncodingPattern || encoding == kEncodingRuns) {
        const std::span<std::uint8_t> out(sector_buffer.data(), bytes);
        if (!DecodeBlock(encoding, *block, out)) {
          return fail("the data of " + name() + " does not fill its sector");
        }
        data = out;
      } else {
        return fail("the data of " + name() + " has an unknown coding " + std::to_string(encoding));
      }
      // Most sectors of a diskette that is not full are one pattern coded
      // the same way: their CRC is worked out once.
      std::uint16_t crc = 0;
      if (encoding == kEncodingPattern && pattern_crc &&
          std::equal(block->begin(), block->end(), pattern_block.begin())) {
        crc = *pattern_crc;
      } else {
        crc = Crc(data);
        if (encoding == kEncodingPattern) {
          std::copy_n(block->begin(), 4, pattern_block.begin());
          pattern_crc = crc;
        }
      }
      if ((crc & 0xFF) != (*sector_header)[5]) {
        return fail("the data of " + name() + " does not match its CRC");
      }
      if (!layout->PutSector(number, data)) return fail(layout->Error());
    }
  }

  if (!layout) return fail("holds no tracks");
  std::optional<host::DisketteImage> image = layout->Finish(kind);
  if (!image) error = layout->Error();
  return image;
}

}  // namespace

SectorRead ReadTeleDisk(std::span<const std::uint8_t> file) {
  SectorRead result;
  if (file.size() < kImageHeaderBytes) {
    result.error = "cut short in its header";
    return result;
  }
  const std::span<const std::uint8_t> header = file.first(kImageHeaderBytes);
  if (Crc(header.first(kHeaderCrcAt)) != dos::Le16(header, kHeaderCrcAt)) {
    result.error = "header CRC does not match";
    return result;
  }
  const bool advanced = header[0] == 't';
  if (advanced && header[kVersionAt] < kFirstLzhufVersion) {
    result.unsupported = true;
    return result;
  }
  const std::span<const std::uint8_t> rest = file.subspan(kImageHeaderBytes);
  LzhufDecoder decoder(rest);
  RecordStream in = advanced ? RecordStream(decoder) : RecordStream(rest);

  if ((header[kSteppingAt] & kCommentPresent) != 0) {
    const auto comment_header = in.TakeCopy<kCommentHeaderBytes>();
    if (!comment_header) {
      result.error = "cut short in its comment";
      return result;
    }
    const auto comment = in.Take(dos::Le16(*comment_header, 2));
    if (!comment) {
      result.error = "cut short in its comment";
      return result;
    }
    const std::uint16_t crc = Crc(*comment, Crc(std::span(*comment_header).subspan(2)));
    if (crc != dos::Le16(*comment_header, 0)) {
      result.error = "comment CRC does not match";
      return result;
    }
  }

  // A one-sided image says 1; every other value has meant two sides.
  const std::uint32_t heads = header[kSidesAt] == 1 ? 1 : 2;
  result.image = WalkTracks(in, heads, advanced ? "TeleDisk (advanced compression)" : "TeleDisk",
                            result.error);
  if (in.PastLimit()) {
    result.image.reset();
    result.error = std::string("unpacks to far more than a ") + kMaxImageText + " image";
  }
  return result;
}

}  // namespace quentaro::containers
