// Tar archives, plain or inside a gzip, xz, lzma or bzip2 stream, and lone
// compressed files. The compressed forms are told by their first bytes; the
// first 512 unpacked bytes then tell a tar archive (a header whose checksum
// is right) from a file of its own. A plain tar is read by offset; one in a
// stream is read through it in order, so a member skipped is unpacked and
// thrown away, never held.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "containers/archive_members.h"
#include "containers/byte_stream.h"
#include "containers/limits.h"

namespace quentaro::containers {
namespace {

constexpr std::size_t kBlockBytes = 512;
using Block = std::array<std::uint8_t, kBlockBytes>;

// A compressed tar is unpacked from start to end to walk it (its stream's
// check comes at the end), skipped members included: this bounds that walk,
// so a few kilobytes that unpack without end cannot keep the reader busy.
constexpr std::uint64_t kMaxUnpackedBytes = 16 * kMaxImageBytes;
constexpr const char* kMaxUnpackedText = "1 GiB";

// GNU long names and pax records are read whole; no real one comes near.
constexpr std::uint64_t kMaxMetadataBytes = 1 << 20;

// ---------------------------------------------------------------------------
// Recognising the forms by their first bytes.

bool StartsWith(std::span<const std::uint8_t> head, std::string_view magic) {
  return head.size() >= magic.size() && std::memcmp(head.data(), magic.data(), magic.size()) == 0;
}

std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The .lzma form has no magic: a properties byte, a dictionary size and the
// unpacked size. Only what an encoder writes is taken for it: lc, lp and pb
// in range (at most 224, so a FAT boot sector's jump, EB or E9, never is),
// a dictionary of 2^n or 2^n + 2^(n-1) bytes from 4 KiB on, a size that is
// unknown (all ones) or below 256 GiB, and the range coder's first byte,
// which is always zero.
bool LooksLikeLzma(std::span<const std::uint8_t> head) {
  if (head.size() < 18 || head[0] > 224) return false;
  const std::uint32_t dict = Le32(head, 1);
  bool dict_ok = false;
  for (int n = 12; n < 32 && !dict_ok; ++n) {
    const std::uint32_t pow = std::uint32_t{1} << n;
    dict_ok = dict == pow || dict == pow + (pow >> 1);
  }
  if (!dict_ok) return false;
  const std::uint64_t size =
      static_cast<std::uint64_t>(Le32(head, 5)) | static_cast<std::uint64_t>(Le32(head, 9)) << 32;
  if (size != ~std::uint64_t{0} && size >= (std::uint64_t{1} << 38)) return false;
  return head[13] == 0;
}

std::optional<Compression> CompressionOf(std::span<const std::uint8_t> head) {
  if (StartsWith(head, "\x1F\x8B")) return Compression::kGzip;
  if (StartsWith(head, std::string_view("\xFD"
                                        "7zXZ\0",
                                        6)))
    return Compression::kXz;
  if (StartsWith(head, "BZh") && head.size() > 3 && head[3] >= '1' && head[3] <= '9') {
    return Compression::kBzip2;
  }
  return std::nullopt;
}

const char* CompressionName(Compression form) {
  switch (form) {
    case Compression::kGzip:
      return "gzip";
    case Compression::kXz:
      return "xz";
    case Compression::kLzma:
      return "lzma";
    case Compression::kBzip2:
      return "bzip2";
    case Compression::kDeflate:
      break;
  }
  return "deflate";
}

// The name gzip kept in the first member's header (FNAME), if any: the
// header is read from the file's first bytes, which hold it unless the
// name is absurdly long.
std::string GzipName(SourceBytes& source) {
  constexpr std::size_t kHeadBytes = 4096;
  std::vector<std::uint8_t> head(std::min<std::uint64_t>(source.Size(), kHeadBytes));
  if (head.size() < 10 || !source.ReadAt(0, head)) return {};
  const std::uint8_t flags = head[3];
  constexpr std::uint8_t kExtra = 0x04, kName = 0x08;
  if ((flags & kName) == 0 || (flags & 0xE0) != 0) return {};
  std::size_t at = 10;
  if ((flags & kExtra) != 0) {
    if (at + 2 > head.size()) return {};
    at += 2 + (head[at] | static_cast<std::size_t>(head[at + 1]) << 8);
  }
  if (at >= head.size()) return {};
  const auto end = std::find(head.begin() + static_cast<std::ptrdiff_t>(at), head.end(), 0);
  if (end == head.end()) return {};
  return std::string(head.begin() + static_cast<std::ptrdiff_t>(at), end);
}

// ---------------------------------------------------------------------------
// Tar headers (POSIX ustar, GNU, and the old v7 form).

namespace field {
constexpr std::size_t kName = 0, kNameBytes = 100;
constexpr std::size_t kSize = 124, kSizeBytes = 12;
constexpr std::size_t kChecksum = 148, kChecksumBytes = 8;
constexpr std::size_t kType = 156;
constexpr std::size_t kMagic = 257;
constexpr std::size_t kPrefix = 345, kPrefixBytes = 155;
}  // namespace field

std::string_view Text(const Block& b, std::size_t at, std::size_t bytes) {
  const auto* begin = reinterpret_cast<const char*>(b.data() + at);
  return std::string_view(begin, strnlen(begin, bytes));
}

// An octal number as tar writes it: leading blanks, digits, then a blank
// or NUL (or the field's end). GNU tar writes what octal cannot hold as a
// big-endian binary number flagged by the first byte's top bit.
std::optional<std::uint64_t> Number(const Block& b, std::size_t at, std::size_t bytes) {
  if ((b[at] & 0x80) != 0) {
    if (b[at] != 0x80) return std::nullopt;  // 0xFF: negative
    std::uint64_t value = 0;
    for (std::size_t i = 1; i < bytes; ++i) {
      if (value >> 56 != 0) return std::nullopt;
      value = value << 8 | b[at + i];
    }
    return value;
  }
  std::size_t i = 0;
  while (i < bytes && b[at + i] == ' ') ++i;
  std::uint64_t value = 0;
  bool digits = false;
  for (; i < bytes && b[at + i] >= '0' && b[at + i] <= '7'; ++i) {
    if (value >> 60 != 0) return std::nullopt;
    value = value * 8 + (b[at + i] - '0');
    digits = true;
  }
  for (; i < bytes; ++i) {
    if (b[at + i] != ' ' && b[at + i] != 0) return std::nullopt;
  }
  if (!digits) return std::nullopt;
  return value;
}

bool IsZero(const Block& b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}

// The checksum is the sum of the header's bytes with its own field read as
// blanks; some old writers summed them as signed chars.
bool ChecksumRight(const Block& b) {
  const std::optional<std::uint64_t> recorded = Number(b, field::kChecksum, field::kChecksumBytes);
  if (!recorded) return false;
  std::uint64_t sum = 0;
  std::int64_t signed_sum = 0;
  for (std::size_t i = 0; i < kBlockBytes; ++i) {
    const bool in_field = i >= field::kChecksum && i < field::kChecksum + field::kChecksumBytes;
    const std::uint8_t x = in_field ? ' ' : b[i];
    sum += x;
    signed_sum += static_cast<std::int8_t>(x);
  }
  return *recorded == sum || static_cast<std::int64_t>(*recorded) == signed_sum;
}

// A header as it begins an archive: its checksum right and its size a
// number. A block of zeros is no archive.
bool IsTarHeader(const Block& b) {
  return !IsZero(b) && ChecksumRight(b) && Number(b, field::kSize, field::kSizeBytes).has_value();
}

bool IsPosixUstar(const Block& b) {
  return std::memcmp(b.data() + field::kMagic, "ustar\0", 6) == 0;
}

std::uint64_t Padded(std::uint64_t size) {
  return (size + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
}

// ---------------------------------------------------------------------------
// The bytes a tar is read from: the source by offset, or a stream in order.

class TarBytes {
 public:
  // A plain tar, read where it lies.
  explicit TarBytes(SourceBytes& source) : source_(&source) {}
  // A tar inside a compressed stream; head holds its first bytes, already
  // unpacked.
  TarBytes(std::unique_ptr<ByteStream> stream, std::vector<std::uint8_t> head)
      : stream_(std::move(stream)), head_(std::move(head)) {}

  bool Plain() const { return source_ != nullptr; }
  std::uint64_t Offset() const { return offset_; }
  // Bytes left in a plain tar's source.
  std::uint64_t Left() const { return source_->Size() - offset_; }

  // Up to out.size() bytes: 0 at the end of the bytes, -1 on a failure.
  std::int64_t Read(std::span<std::uint8_t> out) {
    if (out.empty()) return 0;
    if (Plain()) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), Left()));
      if (n == 0) return 0;
      if (!source_->ReadAt(offset_, out.first(n))) return Fail("read error");
      offset_ += n;
      return static_cast<std::int64_t>(n);
    }
    std::int64_t n = 0;
    if (head_at_ < head_.size()) {
      n = static_cast<std::int64_t>(std::min(out.size(), head_.size() - head_at_));
      std::copy_n(head_.begin() + static_cast<std::ptrdiff_t>(head_at_), n, out.begin());
      head_at_ += static_cast<std::size_t>(n);
    } else {
      if (offset_ >= kMaxUnpackedBytes) {
        return Fail(std::string("unpacks to more than ") + kMaxUnpackedText);
      }
      const std::size_t room = static_cast<std::size_t>(
          std::min<std::uint64_t>(out.size(), kMaxUnpackedBytes - offset_));
      n = stream_->Read(out.first(room));
      if (n < 0) return Fail(stream_->Error());
    }
    offset_ += static_cast<std::uint64_t>(n);
    return n;
  }

  enum class Got { kAll, kNone, kPart, kFailed };

  // Fills out: kNone when the bytes ended right here, kPart when they
  // ended inside it.
  Got ReadFull(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
      const std::int64_t n = Read(out.subspan(done));
      if (n < 0) return Got::kFailed;
      if (n == 0) return done == 0 ? Got::kNone : Got::kPart;
      done += static_cast<std::size_t>(n);
    }
    return Got::kAll;
  }

  // Passes over count bytes; false when they are not all there.
  bool Skip(std::uint64_t count) {
    if (Plain()) {
      if (count > Left()) return Truncated();
      offset_ += count;
      return true;
    }
    if (scratch_.empty()) scratch_.resize(64 * 1024);
    while (count > 0) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(count, scratch_.size()));
      const std::int64_t n = Read(std::span(scratch_).first(want));
      if (n < 0) return false;
      if (n == 0) return Truncated();
      count -= static_cast<std::uint64_t>(n);
    }
    return true;
  }

  // Reads a compressed tar's stream to its end, where its own check is
  // made; a plain tar has nothing more to check.
  bool Drain() {
    if (Plain()) return true;
    if (scratch_.empty()) scratch_.resize(64 * 1024);
    for (;;) {
      const std::int64_t n = Read(scratch_);
      if (n < 0) return false;
      if (n == 0) return true;
    }
  }

  const std::string& Error() const { return error_; }
  void SetError(std::string why) { error_ = std::move(why); }

 private:
  std::int64_t Fail(std::string why) {
    error_ = std::move(why);
    return -1;
  }
  bool Truncated() {
    error_ = "truncated";
    return false;
  }

  SourceBytes* source_ = nullptr;
  std::unique_ptr<ByteStream> stream_;
  std::vector<std::uint8_t> head_;
  std::size_t head_at_ = 0;
  std::uint64_t offset_ = 0;  // bytes read so far (of the unpacked stream)
  std::vector<std::uint8_t> scratch_;
  std::string error_;
};

// One pax record, "LEN key=value\n"; the key and value of each in turn.
// False when the records are not well formed.
template <typename F>
bool ForEachPaxRecord(std::string_view data, F&& each) {
  while (!data.empty()) {
    std::size_t digits = 0;
    std::uint64_t length = 0;
    while (digits < data.size() && digits < 10 && data[digits] >= '0' && data[digits] <= '9') {
      length = length * 10 + static_cast<std::uint64_t>(data[digits] - '0');
      ++digits;
    }
    if (digits == 0 || digits >= data.size() || data[digits] != ' ' || length > data.size() ||
        length <= digits + 1 || data[length - 1] != '\n') {
      return false;
    }
    const std::string_view record = data.substr(digits + 1, length - digits - 2);
    const std::size_t eq = record.find('=');
    if (eq == std::string_view::npos) return false;
    each(record.substr(0, eq), record.substr(eq + 1));
    data.remove_prefix(length);
  }
  return true;
}

std::optional<std::uint64_t> Decimal(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

class TarArchive final : public ArchiveMembers {
 public:
  TarArchive(std::string form, TarBytes bytes) : form_(std::move(form)), bytes_(std::move(bytes)) {}

  std::string Form() const override { return form_; }
  bool IsLoneFile() const override { return false; }

  Step Next(MemberHeader& header) override {
    if (state_ == State::kEnded) return Step::kEnd;
    if (state_ == State::kFailed) return Step::kFailed;
    unsupported_ = false;
    if (state_ == State::kMember && !bytes_.Skip(left_ + padding_)) return Failed();
    left_ = padding_ = 0;
    state_ = State::kBetween;

    std::optional<std::string> long_name;
    std::optional<std::string> pax_path;
    std::optional<std::uint64_t> pax_size;
    bool sparse = false;
    std::optional<std::string> sparse_name;
    for (;;) {
      Block block{};
      switch (bytes_.ReadFull(block)) {
        case TarBytes::Got::kAll:
          break;
        case TarBytes::Got::kNone:
          // The bytes may end right after a member; not inside one's
          // extended headers.
          if (long_name || pax_path || pax_size) return Fail("truncated");
          return End();
        case TarBytes::Got::kPart:
          return Fail("truncated");
        case TarBytes::Got::kFailed:
          return Failed();
      }
      if (IsZero(block)) return End();
      if (!ChecksumRight(block)) return Fail("damaged tar header");
      const std::optional<std::uint64_t> recorded = Number(block, field::kSize, field::kSizeBytes);
      if (!recorded) return Fail("damaged tar header");
      const char type = static_cast<char>(block[field::kType]);

      if (type == 'L' || type == 'K' || type == 'x' || type == 'g') {
        if (*recorded > kMaxMetadataBytes) return Fail("damaged tar header");
        std::string data(static_cast<std::size_t>(*recorded), '\0');
        if (!ReadData(data, *recorded)) return Failed();
        if (type == 'L') {
          long_name = std::string(data.c_str());
        } else if (type == 'x') {
          bool sound = ForEachPaxRecord(data, [&](std::string_view key, std::string_view value) {
            if (key == "path") pax_path = std::string(value);
            if (key == "size") pax_size = Decimal(value).value_or(~std::uint64_t{0});
            // A sparse member's path is a made-up one; its own name is here.
            if (key == "GNU.sparse.name") sparse_name = std::string(value);
            if (key.starts_with("GNU.sparse.")) sparse = true;
          });
          if (!sound || pax_size == ~std::uint64_t{0}) return Fail("damaged tar header");
        }
        continue;  // 'K' (a long link target) and 'g' (global records) change no name here
      }

      std::string name;
      if (sparse_name) {
        name = *sparse_name;
      } else if (pax_path) {
        name = *pax_path;
      } else if (long_name) {
        name = *long_name;
      } else {
        const std::string_view prefix = IsPosixUstar(block)
                                            ? Text(block, field::kPrefix, field::kPrefixBytes)
                                            : std::string_view();
        name = std::string(prefix);
        if (!name.empty()) name += '/';
        name += Text(block, field::kName, field::kNameBytes);
      }
      const std::uint64_t size = pax_size.value_or(*recorded);
      // Links, devices, FIFOs and folders hold no data, whatever size their
      // header gives; everything else is followed by its size in blocks.
      const bool no_data = type == '2' || type == '3' || type == '4' || type == '5' || type == '6';
      const bool regular =
          (type == '0' || type == '\0' || type == '7') && !(type == '\0' && name.ends_with('/'));
      if (type == 'S' || (regular && sparse)) {
        // GNU sparse files keep a map before their data: left to a reader
        // that unfolds them.
        unsupported_ = true;
        return Fail(name + " is a sparse file");
      }
      const std::uint64_t data = no_data ? 0 : size;
      if (data > (std::uint64_t{1} << 62)) return Fail("damaged tar header");
      if (bytes_.Plain() && Padded(data) > bytes_.Left()) return Fail("truncated");

      header = MemberHeader{};
      header.name = std::move(name);
      header.regular = regular;
      if (regular) header.size = data;
      left_ = data;
      padding_ = Padded(data) - data;
      state_ = State::kMember;
      return Step::kMember;
    }
  }

  std::int64_t Read(std::span<std::uint8_t> out) override {
    if (state_ == State::kFailed) return -1;
    if (state_ != State::kMember) return 0;
    if (left_ == 0) {
      if (padding_ > 0) {
        if (!bytes_.Skip(padding_)) return ReadFailed();
        padding_ = 0;
      }
      return 0;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
    const std::int64_t n = bytes_.Read(out.first(want));
    if (n < 0) return ReadFailed();
    if (n == 0) {
      bytes_.SetError("truncated");
      return ReadFailed();
    }
    left_ -= static_cast<std::uint64_t>(n);
    return n;
  }

  std::string Error() const override { return bytes_.Error(); }
  bool Unsupported() const override { return unsupported_; }

 private:
  enum class State { kBetween, kMember, kEnded, kFailed };

  // A metadata member's data, and the padding after it.
  bool ReadData(std::string& data, std::uint64_t size) {
    std::span<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(data.data()), data.size());
    const TarBytes::Got got = bytes_.ReadFull(out);
    if (got == TarBytes::Got::kFailed) return false;
    if (got != TarBytes::Got::kAll && !out.empty()) {
      bytes_.SetError("truncated");
      return false;
    }
    return bytes_.Skip(Padded(size) - size);
  }

  // The end of the archive: a compressed one's stream is still read to its
  // own end, where its check is.
  Step End() {
    if (!bytes_.Drain()) return Failed();
    state_ = State::kEnded;
    return Step::kEnd;
  }

  Step Fail(std::string why) {
    bytes_.SetError(std::move(why));
    return Failed();
  }
  Step Failed() {
    state_ = State::kFailed;
    return Step::kFailed;
  }
  std::int64_t ReadFailed() {
    state_ = State::kFailed;
    return -1;
  }

  std::string form_;
  TarBytes bytes_;
  State state_ = State::kBetween;
  std::uint64_t left_ = 0;     // of the current member's data
  std::uint64_t padding_ = 0;  // after it, to the next block
  bool unsupported_ = false;
};

// A compressed file that holds no tar: one member, its unpacked bytes.
class LoneFile final : public ArchiveMembers {
 public:
  LoneFile(std::string form, std::string name, std::unique_ptr<ByteStream> stream,
           std::vector<std::uint8_t> head, std::string head_error)
      : form_(std::move(form)),
        name_(std::move(name)),
        stream_(std::move(stream)),
        head_(std::move(head)),
        error_(std::move(head_error)) {}

  std::string Form() const override { return form_; }
  bool IsLoneFile() const override { return true; }

  Step Next(MemberHeader& header) override {
    if (!error_.empty()) return Step::kFailed;
    if (given_) return Step::kEnd;
    given_ = true;
    header = MemberHeader{};
    header.name = name_;
    return Step::kMember;
  }

  std::int64_t Read(std::span<std::uint8_t> out) override {
    if (!error_.empty()) return -1;
    if (!given_ || out.empty()) return 0;
    if (head_at_ < head_.size()) {
      const std::size_t n = std::min(out.size(), head_.size() - head_at_);
      std::copy_n(head_.begin() + static_cast<std::ptrdiff_t>(head_at_), n, out.begin());
      head_at_ += n;
      return static_cast<std::int64_t>(n);
    }
    const std::int64_t n = stream_->Read(out);
    if (n < 0) error_ = stream_->Error();
    return n;
  }

  std::string Error() const override { return error_; }
  bool Unsupported() const override { return false; }

 private:
  std::string form_;
  std::string name_;
  std::unique_ptr<ByteStream> stream_;
  std::vector<std::uint8_t> head_;
  std::size_t head_at_ = 0;
  bool given_ = false;
  std::string error_;
};

}  // namespace

std::unique_ptr<ArchiveMembers> OpenTarOrCompressed(SourceBytes& source) {
  std::vector<std::uint8_t> head(std::min<std::uint64_t>(source.Size(), kBlockBytes));
  if (!source.ReadAt(0, head)) return nullptr;

  std::optional<Compression> form = CompressionOf(head);
  if (!form) {
    if (head.size() == kBlockBytes) {
      Block block{};
      std::copy(head.begin(), head.end(), block.begin());
      if (IsTarHeader(block)) return std::make_unique<TarArchive>("tar archive", TarBytes(source));
    }
    if (!LooksLikeLzma(head)) return nullptr;
    form = Compression::kLzma;
  }

  std::unique_ptr<ByteStream> stream = Decompress(*form, SourceStream(source, 0, source.Size()));
  // The first unpacked block tells a tar from a file of its own.
  std::vector<std::uint8_t> first(kBlockBytes);
  std::size_t got = 0;
  std::string error;
  while (got < first.size()) {
    const std::int64_t n = stream->Read(std::span(first).subspan(got));
    if (n < 0) {
      error = stream->Error();
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  first.resize(got);
  const std::string name = CompressionName(*form);
  if (error.empty() && got == kBlockBytes) {
    Block block{};
    std::copy(first.begin(), first.end(), block.begin());
    if (IsTarHeader(block)) {
      return std::make_unique<TarArchive>("tar archive (" + name + ")",
                                          TarBytes(std::move(stream), std::move(first)));
    }
  }
  return std::make_unique<LoneFile>(name + " file",
                                    *form == Compression::kGzip ? GzipName(source) : std::string(),
                                    std::move(stream), std::move(first), std::move(error));
}

}  // namespace quentaro::containers
