// Zip archives read member by member from their central directory, which
// names every member, its method, sizes, CRC-32 and where its local header
// lies (PKWARE's APPNOTE.TXT, including the zip64 records and extra fields).
// Stored members are read straight into the caller's buffer; deflate and
// bzip2 members go through byte_stream.h. Every offset and length comes from
// the file and is checked against the file's size before it is used.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "containers/archive_members.h"
#include "containers/byte_stream.h"
#include "dos/little_endian.h"

namespace quentaro::containers {
namespace {

using dos::Le16;
using dos::Le32;
using dos::Le64;

// Record signatures ("PK" and two bytes) and fixed sizes.
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kLocalBytes = 30;
constexpr std::size_t kCentralBytes = 46;
constexpr std::size_t kEndBytes = 22;
constexpr std::size_t kZip64EndBytes = 56;
constexpr std::size_t kZip64LocatorBytes = 20;
// The end record's comment, like every name, extra field and comment, has a
// 16-bit length.
constexpr std::size_t kMaxFieldBytes = 0xFFFF;
constexpr std::size_t kMaxCentralEntryBytes = kCentralBytes + 3 * kMaxFieldBytes;
// The extra field's block holding the 64-bit values a 32-bit field only
// marks with all ones.
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint32_t kZip64Mark32 = 0xFFFFFFFF;
constexpr std::uint16_t kZip64Mark16 = 0xFFFF;

// General purpose flag bits.
constexpr std::uint16_t kFlagEncrypted = 1 << 0;
constexpr std::uint16_t kFlagStrongEncryption = 1 << 6;

// "Version made by", high byte: the host whose attributes the external
// attributes hold. Unix keeps its st_mode in their upper 16 bits; every host
// keeps the MS-DOS attribute byte in the lowest.
constexpr std::uint8_t kHostUnix = 3;
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixSymlink = 0120000;
constexpr std::uint32_t kUnixDirectory = 0040000;
constexpr std::uint32_t kDosDirectory = 0x10;

enum Method : std::uint16_t { kStored = 0, kDeflated = 8, kBzip2 = 12 };

// clang-format off
struct MethodName {
  std::uint16_t method;
  const char* name;
};
// APPNOTE 4.4.5: the methods a zip may name and this reader leaves to others.
constexpr MethodName kMethodNames[] = {
    {1,  "Shrink"},
    {2,  "Reduce"},
    {3,  "Reduce"},
    {4,  "Reduce"},
    {5,  "Reduce"},
    {6,  "Implode"},
    {9,  "Deflate64"},
    {10, "PKWARE DCL Implode"},
    {14, "LZMA"},
    {18, "IBM TERSE"},
    {19, "IBM LZ77"},
    {20, "Zstandard"},
    {93, "Zstandard"},
    {94, "MP3"},
    {95, "xz"},
    {96, "JPEG"},
    {97, "WavPack"},
    {98, "PPMd"},
    {99, "AES encryption"},
};
// clang-format on

std::string MethodText(std::uint16_t method) {
  for (const MethodName& m : kMethodNames) {
    if (m.method == method) return std::string(m.name) + " (method " + std::to_string(method) + ")";
  }
  return "method " + std::to_string(method);
}

// a + b <= limit, without overflow.
bool FitsIn(std::uint64_t a, std::uint64_t b, std::uint64_t limit) {
  return a <= limit && b <= limit - a;
}

// Where the central directory lies, from the end records.
struct Directory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
};

// One central directory entry.
struct Entry {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_offset = 0;
  bool regular = true;
  std::size_t record_bytes = 0;  // the entry's whole length in the directory
};

// The 64-bit values of a zip64 extra block, for those 32-bit fields that
// hold the mark, in the order APPNOTE 4.5.3 gives. False when a value the
// fields need is missing or a block reaches past the extra field.
bool ReadZip64Extra(std::span<const std::uint8_t> extra, std::uint64_t* size,
                    std::uint64_t* packed_size, std::uint64_t* local_offset) {
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    const std::uint16_t id = Le16(extra, at);
    const std::size_t length = Le16(extra, at + 2);
    at += 4;
    if (length > extra.size() - at) return false;
    if (id == kZip64ExtraId) {
      const std::span<const std::uint8_t> block = extra.subspan(at, length);
      std::size_t used = 0;
      for (std::uint64_t* value : {size, packed_size, local_offset}) {
        if (value == nullptr) continue;
        if (block.size() - used < 8) return false;
        *value = Le64(block, used);
        used += 8;
      }
      return true;
    }
    at += length;
  }
  return size == nullptr && packed_size == nullptr && local_offset == nullptr;
}

// The entry that record (at least kCentralBytes long, cut to what is left of
// the directory) begins with; false when it is damaged.
bool ParseCentral(std::span<const std::uint8_t> record, Entry& entry) {
  if (record.size() < kCentralBytes || Le32(record, 0) != kCentralSignature) return false;
  const std::size_t name_bytes = Le16(record, 28);
  const std::size_t extra_bytes = Le16(record, 30);
  const std::size_t comment_bytes = Le16(record, 32);
  entry.record_bytes = kCentralBytes + name_bytes + extra_bytes + comment_bytes;
  if (entry.record_bytes > record.size()) return false;
  const std::uint8_t host = record[5];
  entry.flags = Le16(record, 8);
  entry.method = Le16(record, 10);
  entry.crc = Le32(record, 16);
  entry.packed_size = Le32(record, 20);
  entry.size = Le32(record, 24);
  entry.local_offset = Le32(record, 42);
  const std::uint32_t attributes = Le32(record, 38);
  const auto name = record.subspan(kCentralBytes, name_bytes);
  entry.name.assign(name.begin(), name.end());

  const bool wide_size = entry.size == kZip64Mark32;
  const bool wide_packed = entry.packed_size == kZip64Mark32;
  const bool wide_offset = entry.local_offset == kZip64Mark32;
  if (wide_size || wide_packed || wide_offset) {
    if (!ReadZip64Extra(record.subspan(kCentralBytes + name_bytes, extra_bytes),
                        wide_size ? &entry.size : nullptr,
                        wide_packed ? &entry.packed_size : nullptr,
                        wide_offset ? &entry.local_offset : nullptr)) {
      return false;
    }
  }

  // Only folders and links are set apart: a member zip read from its
  // standard input carries a pipe's mode and holds a file all the same.
  const std::uint32_t unix_type = (attributes >> 16) & kUnixTypeMask;
  const bool directory = (!entry.name.empty() && entry.name.back() == '/') ||
                         (attributes & kDosDirectory) != 0 ||
                         (host == kHostUnix && unix_type == kUnixDirectory);
  const bool symlink = host == kHostUnix && unix_type == kUnixSymlink;
  entry.regular = !directory && !symlink;
  return true;
}

// The central directory's bytes, read in large pieces so that walking it
// costs one read per piece, not one per entry.
class DirectoryWindow {
 public:
  DirectoryWindow(SourceBytes& source, const Directory& directory)
      : source_(source), end_(directory.offset + directory.size) {}

  // The bytes from offset to the directory's end, at least as many as one
  // entry may need where the directory holds them; empty when the source
  // cannot be read.
  std::span<const std::uint8_t> At(std::uint64_t offset) {
    const std::uint64_t left = end_ - offset;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, kMaxCentralEntryBytes));
    if (offset < start_ || offset - start_ + want > bytes_.size()) {
      const std::size_t piece = static_cast<std::size_t>(
          std::min<std::uint64_t>(left, std::max<std::size_t>(kPieceBytes, want)));
      bytes_.resize(piece);
      start_ = offset;
      if (!source_.ReadAt(offset, bytes_)) {
        bytes_.clear();
        return {};
      }
    }
    const std::size_t skip = static_cast<std::size_t>(offset - start_);
    return std::span<const std::uint8_t>(bytes_).subspan(
        skip, static_cast<std::size_t>(std::min<std::uint64_t>(left, bytes_.size() - skip)));
  }

 private:
  static constexpr std::size_t kPieceBytes = 256 << 10;
  SourceBytes& source_;
  std::uint64_t end_;
  std::uint64_t start_ = 0;
  std::vector<std::uint8_t> bytes_;
};

class ZipArchive final : public ArchiveMembers {
 public:
  explicit ZipArchive(SourceBytes& source) : source_(source) { Check(); }

  std::string Form() const override { return "zip archive"; }
  bool IsLoneFile() const override { return false; }

  Step Next(MemberHeader& header) override {
    if (failed_) return Step::kFailed;
    if (index_ == directory_.count) return Step::kEnd;
    const std::span<const std::uint8_t> record = window_->At(cursor_);
    if (!ParseCentral(record, entry_)) return Fail("damaged central directory");
    cursor_ += entry_.record_bytes;
    ++index_;
    header.name = entry_.name;
    header.regular = entry_.regular;
    header.encrypted = Encrypted();
    header.size = entry_.size;
    error_.clear();
    unsupported_ = false;
    state_ = State::kUnopened;
    stream_.reset();
    produced_ = 0;
    crc_ = 0;
    return Step::kMember;
  }

  std::int64_t Read(std::span<std::uint8_t> out) override {
    switch (state_) {
      case State::kNone:
        error_ = "no member to read";
        return -1;
      case State::kFailed:
        return -1;
      case State::kDone:
        return 0;
      case State::kUnopened:
        if (!OpenMember()) return MemberFail();
        break;
      case State::kReading:
        break;
    }
    if (out.empty()) {
      error_ = "no room to read into";
      return -1;
    }
    // One byte more than the member should still give, so that data running
    // on past its recorded size is found in the first read that reaches it.
    if (entry_.size - produced_ < out.size()) {
      out = out.first(static_cast<std::size_t>(entry_.size - produced_) + 1);
    }
    std::int64_t got = 0;
    if (stream_ == nullptr) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), entry_.size - produced_));
      if (n > 0 && !source_.ReadAt(data_offset_ + produced_, out.first(n))) {
        error_ = "truncated";
        return MemberFail();
      }
      got = static_cast<std::int64_t>(n);
    } else {
      got = stream_->Read(out);
      if (got < 0) {
        error_ = entry_.name + ": " + stream_->Error();
        return MemberFail();
      }
    }
    if (got == 0) {
      if (produced_ != entry_.size) {
        error_ = entry_.name + " unpacks to " + std::to_string(produced_) + " bytes, not " +
                 std::to_string(entry_.size);
        return MemberFail();
      }
      if (static_cast<std::uint32_t>(crc_) != entry_.crc) {
        error_ = "CRC error in " + entry_.name;
        return MemberFail();
      }
      state_ = State::kDone;
      return 0;
    }
    produced_ += static_cast<std::uint64_t>(got);
    if (produced_ > entry_.size) {
      error_ = entry_.name + " unpacks to more than its recorded " + std::to_string(entry_.size) +
               " bytes";
      return MemberFail();
    }
    crc_ = crc32_z(crc_, out.data(), static_cast<z_size_t>(got));
    return got;
  }

  std::string Error() const override { return error_; }
  bool Unsupported() const override { return unsupported_; }

 private:
  enum class State { kNone, kUnopened, kReading, kDone, kFailed };

  Step Fail(std::string why) {
    error_ = std::move(why);
    failed_ = true;
    return Step::kFailed;
  }

  std::int64_t MemberFail() {
    state_ = State::kFailed;
    stream_.reset();
    return -1;
  }

  bool Encrypted() const { return (entry_.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0; }

  // Reads the end records and walks the whole central directory once, so
  // that damage anywhere in it is known before the first member is handed
  // out, and members whose stretches overlap each other or the directory
  // are refused (the same compressed bytes named many times over is how a
  // small zip pretends to hold far more than it does).
  void Check() {
    if (!FindDirectory()) return;
    window_ = std::make_unique<DirectoryWindow>(source_, directory_);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stretches;
    stretches.reserve(static_cast<std::size_t>(directory_.count));
    std::uint64_t at = directory_.offset;
    for (std::uint64_t i = 0; i < directory_.count; ++i) {
      Entry entry;
      if (!ParseCentral(window_->At(at), entry)) {
        Fail("damaged central directory");
        return;
      }
      at += entry.record_bytes;
      // The local header's own name and extra field may differ in length
      // from the directory's; its fixed part and the data are the least
      // the member takes.
      if (!FitsIn(entry.local_offset, kLocalBytes, directory_.offset) ||
          !FitsIn(entry.local_offset + kLocalBytes, entry.packed_size, directory_.offset)) {
        Fail("damaged central directory: " + entry.name + " lies past the members");
        return;
      }
      stretches.emplace_back(entry.local_offset,
                             entry.local_offset + kLocalBytes + entry.packed_size);
    }
    std::sort(stretches.begin(), stretches.end());
    for (std::size_t i = 1; i < stretches.size(); ++i) {
      if (stretches[i].first < stretches[i - 1].second) {
        Fail("damaged central directory: members overlap");
        return;
      }
    }
    cursor_ = directory_.offset;
  }

  // The end of central directory record, searched backwards from the file's
  // end past a comment of at most kMaxFieldBytes, and the zip64 end record
  // its locator points to.
  bool FindDirectory() {
    const std::uint64_t file_bytes = source_.Size();
    if (file_bytes < kEndBytes) {
      Fail("truncated");
      return false;
    }
    const std::uint64_t tail_offset =
        file_bytes - std::min<std::uint64_t>(file_bytes, kEndBytes + kMaxFieldBytes);
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(file_bytes - tail_offset));
    if (!source_.ReadAt(tail_offset, tail)) {
      Fail("truncated");
      return false;
    }
    // A comment may itself hold the signature: an end record whose comment
    // reaches exactly to the file's end is preferred to one that only fits.
    std::optional<std::size_t> found;
    for (std::size_t at = tail.size() - kEndBytes + 1; at-- > 0;) {
      if (Le32(tail, at) != kEndSignature) continue;
      const std::size_t comment_bytes = Le16(tail, at + 20);
      if (at + kEndBytes + comment_bytes == tail.size()) {
        found = at;
        break;
      }
      if (!found && at + kEndBytes + comment_bytes <= tail.size()) found = at;
    }
    if (!found) {
      Fail("truncated");
      return false;
    }
    const std::span<const std::uint8_t> end = std::span<const std::uint8_t>(tail).subspan(*found);
    const std::uint64_t end_offset = tail_offset + *found;
    const std::uint16_t disk = Le16(end, 4);
    const std::uint16_t directory_disk = Le16(end, 6);
    const std::uint16_t disk_count = Le16(end, 8);
    const std::uint16_t count = Le16(end, 10);
    directory_ = {.offset = Le32(end, 16), .size = Le32(end, 12), .count = count};
    std::uint64_t directory_limit = end_offset;

    // The zip64 locator, where there is one, lies just before the end record.
    std::array<std::uint8_t, kZip64LocatorBytes> locator{};
    const std::uint64_t locator_offset =
        end_offset - std::min(end_offset, std::uint64_t{kZip64LocatorBytes});
    const bool locator_present = end_offset >= kZip64LocatorBytes &&
                                 source_.ReadAt(locator_offset, locator) &&
                                 Le32(locator, 0) == kZip64LocatorSignature;
    if (locator_present) {
      const std::uint64_t record_offset = Le64(locator, 8);
      std::array<std::uint8_t, kZip64EndBytes> record{};
      if (!FitsIn(record_offset, kZip64EndBytes, locator_offset) ||
          !source_.ReadAt(record_offset, record) || Le32(record, 0) != kZip64EndSignature) {
        Fail("damaged zip64 end record");
        return false;
      }
      if (Le32(record, 16) != 0 || Le32(record, 20) != 0 || Le64(record, 24) != Le64(record, 32)) {
        Fail("one part of a split archive");
        return false;
      }
      directory_ = {
          .offset = Le64(record, 48), .size = Le64(record, 40), .count = Le64(record, 32)};
      directory_limit = record_offset;
    } else if (directory_.offset == kZip64Mark32 || directory_.size == kZip64Mark32 ||
               count == kZip64Mark16) {
      Fail("damaged end record: its zip64 record is missing");
      return false;
    } else if (disk != 0 || directory_disk != 0 || disk_count != count) {
      Fail("one part of a split archive");
      return false;
    }
    if (!FitsIn(directory_.offset, directory_.size, directory_limit)) {
      Fail("damaged end record: the central directory lies past it");
      return false;
    }
    if (directory_.count > directory_.size / kCentralBytes) {
      Fail("damaged end record: " + std::to_string(directory_.count) +
           " members do not fit its central directory");
      return false;
    }
    return true;
  }

  // The local header, checked against the central directory, and the
  // stream that unpacks the member's data.
  bool OpenMember() {
    if (Encrypted()) {
      error_ = entry_.name + " is encrypted: a password is needed";
      return false;
    }
    if (entry_.method != kStored && entry_.method != kDeflated && entry_.method != kBzip2) {
      error_ = "unsupported method " + MethodText(entry_.method);
      unsupported_ = true;
      return false;
    }
    std::array<std::uint8_t, kLocalBytes> local{};
    if (!source_.ReadAt(entry_.local_offset, local)) {
      error_ = "truncated";
      return false;
    }
    if (Le32(local, 0) != kLocalSignature || Le16(local, 8) != entry_.method) {
      error_ = "damaged local header of " + entry_.name;
      return false;
    }
    data_offset_ = entry_.local_offset + kLocalBytes + Le16(local, 26) + Le16(local, 28);
    if (!FitsIn(data_offset_, entry_.packed_size, directory_.offset)) {
      error_ = "damaged local header of " + entry_.name;
      return false;
    }
    switch (entry_.method) {
      case kStored:
        if (entry_.packed_size != entry_.size) {
          error_ = entry_.name + " is stored in " + std::to_string(entry_.packed_size) +
                   " bytes, not " + std::to_string(entry_.size);
          return false;
        }
        break;
      case kDeflated:
        stream_ = Decompress(Compression::kDeflate,
                             SourceStream(source_, data_offset_, entry_.packed_size));
        break;
      case kBzip2:
        stream_ = Decompress(Compression::kBzip2,
                             SourceStream(source_, data_offset_, entry_.packed_size));
        break;
    }
    state_ = State::kReading;
    return true;
  }

  SourceBytes& source_;
  Directory directory_;
  std::unique_ptr<DirectoryWindow> window_;
  std::uint64_t index_ = 0;
  std::uint64_t cursor_ = 0;
  std::string error_;
  bool failed_ = false;  // the archive itself is damaged: no more members
  bool unsupported_ = false;

  Entry entry_;
  State state_ = State::kNone;
  std::uint64_t data_offset_ = 0;
  std::unique_ptr<ByteStream> stream_;
  std::uint64_t produced_ = 0;
  uLong crc_ = 0;
};

}  // namespace

std::unique_ptr<ArchiveMembers> OpenZip(SourceBytes& source) {
  std::array<std::uint8_t, 4> start{};
  if (!source.ReadAt(0, start)) return nullptr;
  const std::uint32_t signature = Le32(start, 0);
  if (signature != kLocalSignature && signature != kEndSignature) return nullptr;
  return std::make_unique<ZipArchive>(source);
}

std::string ZipMethodText(std::uint16_t method) { return MethodText(method); }

}  // namespace quentaro::containers
