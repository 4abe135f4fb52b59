// Files in a gzip, xz, lzma or bzip2 stream, told by their first bytes and
// unpacked by our own streams (byte_stream.h): a tar archive inside, which
// libarchive walks over the unpacked bytes (libarchive_reader.h), or a lone
// compressed file, whose one member is its unpacked bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "containers/archive_members.h"
#include "containers/byte_stream.h"
#include "containers/libarchive_reader.h"
#include "dos/little_endian.h"

namespace quentaro::containers {
namespace {

// As many unpacked bytes as libarchive needs to tell a tar archive.
constexpr std::size_t kHeadBytes = 512;

bool StartsWith(std::span<const std::uint8_t> head, std::string_view magic) {
  return head.size() >= magic.size() && std::memcmp(head.data(), magic.data(), magic.size()) == 0;
}

// The .lzma form has no magic: a properties byte, a dictionary size and the
// unpacked size. Only what an encoder writes is taken for it: lc, lp and pb
// in range (at most 224, so a FAT boot sector's jump, EB or E9, never is),
// a dictionary of 2^n or 2^n + 2^(n-1) bytes from 4 KiB on, a size that is
// unknown (all ones) or below 256 GiB, and the range coder's first byte,
// which is always zero.
bool LooksLikeLzma(std::span<const std::uint8_t> head) {
  if (head.size() < 18 || head[0] > 224) return false;
  const std::uint32_t dict = dos::Le32(head, 1);
  bool dict_ok = false;
  for (int n = 12; n < 32 && !dict_ok; ++n) {
    const std::uint32_t pow = std::uint32_t{1} << n;
    dict_ok = dict == pow || dict == pow + (pow >> 1);
  }
  if (!dict_ok) return false;
  const std::uint64_t size = dos::Le64(head, 5);
  if (size != ~std::uint64_t{0} && size >= (std::uint64_t{1} << 38)) return false;
  return head[13] == 0;
}

// Whether libarchive could take the block for a tar header: its checksum
// field an octal number (spaces and NULs around it) equal to the sum of the
// block's bytes, the field counted as spaces, as unsigned bytes or, as some
// old tars summed them, signed. Apart from a block of zeros (which
// OpenTarInStream refuses first), libarchive's tar reader bids for no other
// block: a stream whose first block fails this (as a lone image's boot
// sector does) is no tar, told without setting libarchive up over it.
bool MayBeTarHeader(std::span<const std::uint8_t> head) {
  constexpr std::size_t kBlockBytes = 512, kSumAt = 148, kSumBytes = 8;
  if (head.size() < kBlockBytes) return true;  // too short for any tar: OpenTarInStream says so
  const std::span<const std::uint8_t> field = head.subspan(kSumAt, kSumBytes);
  for (const std::uint8_t c : field) {
    if (c != ' ' && c != '\0' && (c < '0' || c > '7')) return false;
  }
  std::size_t at = 0;
  while (at < field.size() && field[at] == ' ') ++at;
  int recorded = 0;
  for (; at < field.size() && field[at] >= '0' && field[at] <= '7'; ++at) {
    recorded = recorded * 8 + (field[at] - '0');
  }
  int as_unsigned = 0, as_signed = 0;
  for (std::size_t i = 0; i < kBlockBytes; ++i) {
    const bool in_field = i >= kSumAt && i < kSumAt + kSumBytes;
    as_unsigned += in_field ? ' ' : head[i];
    as_signed += in_field ? ' ' : static_cast<std::int8_t>(head[i]);
  }
  return recorded == as_unsigned || recorded == as_signed;
}

std::optional<Compression> CompressionOf(std::span<const std::uint8_t> head) {
  if (StartsWith(head, "\x1F\x8B")) return Compression::kGzip;
  if (StartsWith(head, std::string_view("\xFD"
                                        "7zXZ\0",
                                        6))) {
    return Compression::kXz;
  }
  if (StartsWith(head, "BZh") && head.size() > 3 && head[3] >= '1' && head[3] <= '9') {
    return Compression::kBzip2;
  }
  if (LooksLikeLzma(head)) return Compression::kLzma;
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
  constexpr std::size_t kGzipHeadBytes = 4096;
  std::vector<std::uint8_t> head(std::min<std::uint64_t>(source.Size(), kGzipHeadBytes));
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

// The stream's first bytes, up to kHeadBytes, taken from it; error says why
// the stream failed before them, if it did.
UnpackedStream Unpack(SourceBytes& source, Compression form, std::string& error) {
  UnpackedStream unpacked;
  unpacked.rest = Decompress(form, SourceStream(source, 0, source.Size()));
  unpacked.head.resize(kHeadBytes);
  std::size_t got = 0;
  while (got < unpacked.head.size()) {
    const std::int64_t n = unpacked.rest->Read(std::span(unpacked.head).subspan(got));
    if (n < 0) {
      error = unpacked.rest->Error();
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  unpacked.head.resize(got);
  return unpacked;
}

// A compressed file that holds no tar: one member, its unpacked bytes.
class LoneFile final : public ArchiveMembers {
 public:
  LoneFile(std::string form, std::string name, UnpackedStream unpacked, std::string head_error)
      : form_(std::move(form)),
        name_(std::move(name)),
        unpacked_(std::move(unpacked)),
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
    const std::vector<std::uint8_t>& head = unpacked_.head;
    if (head_at_ < head.size()) {
      const std::size_t n = std::min(out.size(), head.size() - head_at_);
      std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(head_at_), n, out.begin());
      head_at_ += n;
      return static_cast<std::int64_t>(n);
    }
    const std::int64_t n = unpacked_.rest->Read(out);
    if (n < 0) error_ = unpacked_.rest->Error();
    return n;
  }

  std::string Error() const override { return error_; }
  bool Unsupported() const override { return false; }

 private:
  std::string form_;
  std::string name_;
  UnpackedStream unpacked_;
  std::size_t head_at_ = 0;
  bool given_ = false;
  std::string error_;
};

}  // namespace

std::unique_ptr<ArchiveMembers> OpenCompressed(SourceBytes& source, Deadline deadline) {
  std::vector<std::uint8_t> start(std::min<std::uint64_t>(source.Size(), 18));
  if (!source.ReadAt(0, start)) return nullptr;
  const std::optional<Compression> form = CompressionOf(start);
  if (!form) return nullptr;
  const std::string name = CompressionName(*form);

  std::string error;
  UnpackedStream unpacked = Unpack(source, *form, error);
  if (error.empty() && MayBeTarHeader(unpacked.head)) {
    if (auto tar = OpenTarInStream(unpacked, "tar archive (" + name + ")", deadline)) return tar;
    // Told from a tar by its first bytes alone; unpacked afresh if
    // libarchive read further.
    if (unpacked.rest == nullptr) unpacked = Unpack(source, *form, error);
  }
  return std::make_unique<LoneFile>(name + " file",
                                    *form == Compression::kGzip ? GzipName(source) : std::string(),
                                    std::move(unpacked), std::move(error));
}

}  // namespace quentaro::containers
