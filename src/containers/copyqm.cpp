// CopyQM (.CQM): a 133-byte header (a DOS parameter block's fields, the
// geometry, a description, the used and total cylinders, a CRC of the
// image's bytes, the comment's length; all its bytes sum to 0 modulo 256),
// the comment, then the image in raw order, coded in runs: a 16-bit signed
// length, positive for that many bytes as they are, negative for the next
// byte that many times over.
#include <algorithm>
#include <array>

#include "containers/image_builder.h"
#include "containers/limits.h"
#include "containers/sector_formats.h"
#include "dos/little_endian.h"

namespace quentaro::containers {

namespace {

// The header's fields, as offsets into it.
constexpr std::size_t kHeaderBytes = 133;
constexpr std::size_t kSectorBytesAt = 0x03;
constexpr std::size_t kSectorsAt = 0x10;  // a track
constexpr std::size_t kHeadsAt = 0x12;
constexpr std::size_t kBlindAt = 0x58;  // 0: a DOS diskette, 1: copied "blind"
constexpr std::size_t kUsedCylindersAt = 0x5A;
constexpr std::size_t kCylindersAt = 0x5B;
constexpr std::size_t kDataCrcAt = 0x5C;
constexpr std::size_t kCommentBytesAt = 0x6F;

constexpr std::uint8_t kLastBlindKind = 1;
constexpr std::uint32_t kMaxHeads = 2;
constexpr std::uint32_t kMaxSectors = 255;

// CopyQM's CRC of the image's bytes: CRC-32's reflected table and update,
// but the table is indexed by only the low six bits of (byte ^ crc)
// (CopyQM's own quirk, which every reader of its files must keep, and which
// leaves the top two bits of every byte unchecked), from 0.
// Being linear still, it runs 16 bytes a step: kSlices[j][v] is what byte
// j of 16 holding v adds to the CRC after the 16th; the CRC's own four
// bytes enter with bytes 0 to 3.
constexpr std::uint32_t kPolynomial = 0xEDB88320;
constexpr std::size_t kIndexes = 64;
constexpr std::size_t kSlicesBytes = 16;
using CrcTable = std::array<std::uint32_t, kIndexes>;

constexpr std::uint32_t Crc32Entry(std::uint32_t index) {
  std::uint32_t crc = index;
  for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
  return crc;
}

constexpr std::array<CrcTable, kSlicesBytes> MakeSlices() {
  std::array<CrcTable, kSlicesBytes> slices{};
  for (std::uint32_t v = 0; v < kIndexes; ++v) {
    std::uint32_t crc = Crc32Entry(v);
    slices[kSlicesBytes - 1][v] = crc;
    for (std::size_t j = kSlicesBytes - 1; j-- > 0;) {
      crc = Crc32Entry(crc & (kIndexes - 1)) ^ (crc >> 8);  // one step over a zero byte
      slices[j][v] = crc;
    }
  }
  return slices;
}

constexpr std::array<CrcTable, kSlicesBytes> kSlices = MakeSlices();
constexpr std::uint32_t kMask = kIndexes - 1;

// The same indexed by the whole byte, which spares the loop over the bytes
// stored as they are the masking (16 KB, still well inside the first-level
// cache).
using ByteTable = std::array<std::uint32_t, 256>;

constexpr std::array<ByteTable, kSlicesBytes> MakeByteSlices() {
  std::array<ByteTable, kSlicesBytes> slices{};
  for (std::size_t j = 0; j < kSlicesBytes; ++j) {
    for (std::uint32_t v = 0; v < 256; ++v) slices[j][v] = kSlices[j][v & kMask];
  }
  return slices;
}

constexpr std::array<ByteTable, kSlicesBytes> kByteSlices = MakeByteSlices();

// What 16 bytes of zeros make of the CRC before them: a linear map of the
// CRC's bytes (their low six bits only), as four tables.
using BlockMap = std::array<CrcTable, 4>;

constexpr std::uint32_t Apply(const BlockMap& map, std::uint32_t crc) {
  return map[0][crc & kMask] ^ map[1][(crc >> 8) & kMask] ^ map[2][(crc >> 16) & kMask] ^
         map[3][(crc >> 24) & kMask];
}

// kPowersOfBlock[k]: the map of 2^k such blocks, so that a run of one byte
// value, whose every block adds the same to the CRC, costs a few steps for
// each bit of its length rather than one for each block.
constexpr std::size_t kPowers = 12;

constexpr std::array<BlockMap, kPowers> MakePowers() {
  std::array<BlockMap, kPowers> powers{};
  for (std::size_t j = 0; j < 4; ++j) powers[0][j] = kSlices[j];
  for (std::size_t k = 1; k < kPowers; ++k) {
    for (std::size_t j = 0; j < 4; ++j) {
      for (std::uint32_t v = 0; v < kIndexes; ++v) {
        powers[k][j][v] = Apply(powers[k - 1], Apply(powers[k - 1], v << (8 * j)));
      }
    }
  }
  return powers;
}

constexpr std::array<BlockMap, kPowers> kPowersOfBlock = MakePowers();

class DataCrc {
 public:
  std::uint32_t Value() const { return crc_; }

  void Add(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = crc_;
    std::size_t at = 0;
    for (; bytes.size() - at >= kSlicesBytes; at += kSlicesBytes) {
      const std::uint8_t* p = bytes.data() + at;
      std::uint32_t next =
          kByteSlices[0][(crc ^ p[0]) & 0xFF] ^ kByteSlices[1][((crc >> 8) ^ p[1]) & 0xFF] ^
          kByteSlices[2][((crc >> 16) ^ p[2]) & 0xFF] ^ kByteSlices[3][(crc >> 24) ^ p[3]];
      for (std::size_t j = 4; j < kSlicesBytes; ++j) next ^= kByteSlices[j][p[j]];
      crc = next;
    }
    crc_ = crc;
    for (; at < bytes.size(); ++at) Step(bytes[at]);
  }

  // count bytes of one value. Each block of 16 maps the CRC c to
  // B(c) ^ added, B the block map; 2^k blocks to B^(2^k)(c) ^ added_k,
  // where added_(k+1) = B^(2^k)(added_k) ^ added_k.
  void AddRepeated(std::uint8_t value, std::uint64_t count) {
    const std::uint32_t word = value * 0x01010101u;
    std::uint32_t block_adds = Apply(kPowersOfBlock[0], word);
    for (std::size_t j = 4; j < kSlicesBytes; ++j) block_adds ^= kSlices[j][value & kMask];
    constexpr std::uint64_t kMostBlocks = (std::uint64_t{1} << kPowers) - 1;
    for (std::uint64_t blocks = count / kSlicesBytes; blocks != 0;) {
      const std::uint64_t now = std::min(blocks, kMostBlocks);
      blocks -= now;
      std::uint32_t added = block_adds;
      for (std::size_t k = 0; (now >> k) != 0; ++k) {
        if (((now >> k) & 1) != 0) crc_ = Apply(kPowersOfBlock[k], crc_) ^ added;
        added ^= Apply(kPowersOfBlock[k], added);
      }
    }
    for (count %= kSlicesBytes; count > 0; --count) Step(value);
  }

 private:
  void Step(std::uint8_t byte) {
    crc_ = kSlices[kSlicesBytes - 1][(byte ^ crc_) & kMask] ^ (crc_ >> 8);
  }

  std::uint32_t crc_ = 0;
};

// The decoded bytes as they come: into the image up to its end, and into
// the CRCs of the used cylinders and of the whole image.
class Decoded {
 public:
  Decoded(std::uint64_t used_bytes, std::uint64_t image_bytes)
      : used_bytes_(used_bytes), image_bytes_(image_bytes) {}

  void Add(std::span<const std::uint8_t> bytes) {
    const std::uint64_t n = Kept(bytes.size());
    const std::span<const std::uint8_t> kept = bytes.first(static_cast<std::size_t>(n));
    const std::uint64_t before_used = BeforeUsed(n);
    crc_.Add(kept.first(static_cast<std::size_t>(before_used)));
    if (at_ + before_used == used_bytes_) used_crc_ = crc_.Value();
    crc_.Add(kept.subspan(static_cast<std::size_t>(before_used)));
    builder_.Write(at_, kept);
    Advance(bytes.size());
  }

  void AddRepeated(std::uint8_t value, std::uint64_t count) {
    const std::uint64_t n = Kept(count);
    const std::uint64_t before_used = BeforeUsed(n);
    crc_.AddRepeated(value, before_used);
    if (at_ + before_used == used_bytes_) used_crc_ = crc_.Value();
    crc_.AddRepeated(value, n - before_used);
    builder_.Fill(at_, value, n);
    Advance(count);
  }

  std::uint64_t Count() const { return at_; }
  std::uint32_t UsedCrc() const { return used_crc_; }
  std::uint32_t ImageCrc() const { return crc_.Value(); }
  ImageBuilder& Builder() { return builder_; }

 private:
  // Of count bytes from here, how many fall in the image, and of those how
  // many before the end of the used cylinders.
  std::uint64_t Kept(std::uint64_t count) const {
    return at_ >= image_bytes_ ? 0 : std::min(count, image_bytes_ - at_);
  }
  std::uint64_t BeforeUsed(std::uint64_t count) const {
    return at_ >= used_bytes_ ? 0 : std::min(count, used_bytes_ - at_);
  }
  // Bytes past the image are only counted; a hostile file's runs cannot
  // make the count overflow (each 3 bytes of file add at most 32768).
  void Advance(std::uint64_t count) { at_ += count; }

  std::uint64_t used_bytes_;
  std::uint64_t image_bytes_;
  std::uint64_t at_ = 0;
  DataCrc crc_;
  std::uint32_t used_crc_ = 0;
  ImageBuilder builder_;
};

std::string Where(std::uint64_t offset, std::uint64_t track_bytes, std::uint32_t heads) {
  const std::uint64_t track = offset / track_bytes;
  return "cylinder " + std::to_string(track / heads) + ", head " + std::to_string(track % heads);
}

}  // namespace

SectorRead ReadCopyQm(std::span<const std::uint8_t> file) {
  SectorRead read;
  if (file.size() < kHeaderBytes) {
    read.error = "cut short in its header";
    return read;
  }
  const std::span<const std::uint8_t> header = file.first(kHeaderBytes);
  std::uint8_t sum = 0;
  for (std::uint8_t byte : header) sum = static_cast<std::uint8_t>(sum + byte);
  if (sum != 0) {
    read.error = "header checksum does not match";
    return read;
  }
  if (header[kBlindAt] > kLastBlindKind) {
    // Neither a DOS diskette nor a blind copy of one (CopyQM's other kinds
    // are for other machines' diskettes).
    read.error = "its kind " + std::to_string(header[kBlindAt]) + " is not read here";
    read.unsupported = true;
    return read;
  }
  const std::uint32_t sector_bytes = dos::Le16(header, kSectorBytesAt);
  const std::uint32_t sectors = dos::Le16(header, kSectorsAt);
  const std::uint32_t heads = dos::Le16(header, kHeadsAt);
  const std::uint32_t used_cylinders = header[kUsedCylindersAt];
  const std::uint32_t cylinders = header[kCylindersAt];
  if (sector_bytes < 128 || sector_bytes > 8192 || (sector_bytes & (sector_bytes - 1)) != 0) {
    read.error = "its header gives sectors of " + std::to_string(sector_bytes) + " bytes";
    return read;
  }
  if (sectors == 0 || sectors > kMaxSectors) {
    read.error = "its header gives " + std::to_string(sectors) + " sectors a track";
    return read;
  }
  if (heads == 0 || heads > kMaxHeads) {
    read.error = "its header gives " + std::to_string(heads) + " heads";
    return read;
  }
  if (cylinders == 0) {
    read.error = "its header gives no cylinders";
    return read;
  }
  if (used_cylinders > cylinders) {
    read.error = "its header gives " + std::to_string(used_cylinders) + " used cylinders of " +
                 std::to_string(cylinders);
    return read;
  }
  const std::uint64_t track_bytes = std::uint64_t{sectors} * sector_bytes;
  const std::uint64_t cylinder_bytes = track_bytes * heads;
  const std::uint64_t image_bytes = cylinder_bytes * cylinders;
  const std::uint64_t used_bytes = cylinder_bytes * used_cylinders;
  if (image_bytes > kMaxImageBytes) {
    read.error = std::string("the image is larger than ") + kMaxImageText;
    return read;
  }
  const std::size_t data_at = kHeaderBytes + dos::Le16(header, kCommentBytesAt);
  if (data_at > file.size()) {
    read.error = "cut short in its comment";
    return read;
  }

  Decoded decoded(used_bytes, image_bytes);
  const auto cut_short = [&] {
    read.error = decoded.Count() < image_bytes
                     ? "cut short in " + Where(decoded.Count(), track_bytes, heads)
                     : std::string("cut short past the image's last cylinder");
  };
  std::size_t at = data_at;
  while (at < file.size()) {
    if (file.size() - at < 2) {
      cut_short();
      return read;
    }
    const auto length = static_cast<std::int16_t>(dos::Le16(file, at));
    at += 2;
    if (length > 0) {
      const auto count = static_cast<std::size_t>(length);
      if (file.size() - at < count) {
        cut_short();
        return read;
      }
      decoded.Add(file.subspan(at, count));
      at += count;
    } else if (length < 0) {
      if (at >= file.size()) {
        cut_short();
        return read;
      }
      decoded.AddRepeated(file[at], static_cast<std::uint64_t>(-std::int32_t{length}));
      at += 1;
    } else {
      read.error = "its data holds a run of no bytes at offset " + std::to_string(at - 2);
      return read;
    }
  }
  if (decoded.Count() < used_bytes) {
    cut_short();
    return read;
  }
  if (decoded.Count() < image_bytes) {
    // CopyQM may leave out the cylinders past those DOS used, and what a
    // raw image holds there is not recorded: none is made up here. The
    // file is left to libdsk, whose verdict stands (its child process makes
    // a crash of libdsk a damaged image).
    read.error = "its cylinders past the " + std::to_string(used_cylinders) + " used are left out";
    read.unsupported = true;
    return read;
  }
  // A CRC of 0 is none recorded. CopyQM's description counts the used
  // cylinders; libdsk, and so dsktrans's files, all cylinders: both stand.
  const std::uint32_t crc = dos::Le32(header, kDataCrcAt);
  if (crc != 0 && crc != decoded.ImageCrc() && crc != decoded.UsedCrc()) {
    read.error = "data checksum does not match";
    return read;
  }
  host::DisketteImage image;
  image.kind = "CopyQM";
  image.geometry = {
      .cylinders = cylinders, .heads = heads, .sectors = sectors, .sector_bytes = sector_bytes};
  std::move(decoded.Builder()).Finish(image);
  read.image = std::move(image);
  return read;
}

}  // namespace quentaro::containers
