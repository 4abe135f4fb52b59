// 7z archives: a 32-byte signature header points at the archive's header,
// kept after the packed data and usually packed itself. The header lists the
// packed streams, the folders (the coders that unpack them, one after
// another), how each folder's output splits into files, and the files'
// names and attributes. Copy, LZMA and LZMA2 (under the BCJ x86 and Delta
// filters) are decoded with liblzma, Deflate and BZip2 by byte_stream;
// every other method is left Unsupported for a reader that has it.
#include <lzma.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "containers/archive_members.h"
#include "containers/byte_stream.h"
#include "containers/limits.h"
#include "dos/cp437.h"
#include "dos/little_endian.h"

namespace quentaro::containers {

namespace {

constexpr std::array<std::uint8_t, 6> kSignature = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

// The signature header: signature, version (major, minor), the CRC of the
// 20 bytes after it, then where the header lies (its offset from the end of
// the signature header, its size and its CRC).
constexpr std::size_t kSignatureHeaderBytes = 32;
constexpr std::size_t kMajorVersionAt = 6;
constexpr std::size_t kStartHeaderCrcAt = 8;
constexpr std::size_t kStartHeaderAt = 12;
constexpr std::size_t kNextHeaderOffsetAt = 12;
constexpr std::size_t kNextHeaderSizeAt = 20;
constexpr std::size_t kNextHeaderCrcAt = 28;

// The property ids that open each part of the header.
constexpr std::uint64_t kIdEnd = 0x00;
constexpr std::uint64_t kIdHeader = 0x01;
constexpr std::uint64_t kIdArchiveProperties = 0x02;
constexpr std::uint64_t kIdAdditionalStreamsInfo = 0x03;
constexpr std::uint64_t kIdMainStreamsInfo = 0x04;
constexpr std::uint64_t kIdFilesInfo = 0x05;
constexpr std::uint64_t kIdPackInfo = 0x06;
constexpr std::uint64_t kIdUnpackInfo = 0x07;
constexpr std::uint64_t kIdSubStreamsInfo = 0x08;
constexpr std::uint64_t kIdSize = 0x09;
constexpr std::uint64_t kIdCrc = 0x0A;
constexpr std::uint64_t kIdFolder = 0x0B;
constexpr std::uint64_t kIdCodersUnpackSize = 0x0C;
constexpr std::uint64_t kIdNumUnpackStream = 0x0D;
constexpr std::uint64_t kIdEmptyStream = 0x0E;
constexpr std::uint64_t kIdEmptyFile = 0x0F;
constexpr std::uint64_t kIdAnti = 0x10;
constexpr std::uint64_t kIdName = 0x11;
constexpr std::uint64_t kIdWinAttributes = 0x15;
constexpr std::uint64_t kIdEncodedHeader = 0x17;

// Method ids: the id's bytes read as one big-endian number.
constexpr std::uint64_t kMethodCopy = 0x00;
constexpr std::uint64_t kMethodDelta = 0x03;
constexpr std::uint64_t kMethodLzma2 = 0x21;
constexpr std::uint64_t kMethodLzma = 0x030101;
constexpr std::uint64_t kMethodBcjX86 = 0x03030103;
constexpr std::uint64_t kMethodBcjX86Short = 0x04;  // the same filter under its xz id
constexpr std::uint64_t kMethodDeflate = 0x040108;
constexpr std::uint64_t kMethodBzip2 = 0x040202;
constexpr std::uint64_t kMethodAes = 0x06F10701;

// The names of the methods a message may have to name.
struct MethodName {
  std::uint64_t method;
  const char* name;
};
// clang-format off
constexpr MethodName kMethodNames[] = {
    {kMethodCopy,         "Copy"},
    {kMethodDelta,        "Delta"},
    {kMethodBcjX86Short,  "BCJ"},
    {0x05,                "PPC"},
    {0x06,                "IA64"},
    {0x07,                "ARM"},
    {0x08,                "ARMT"},
    {0x09,                "SPARC"},
    {0x0A,                "ARM64"},
    {kMethodLzma2,        "LZMA2"},
    {kMethodLzma,         "LZMA"},
    {kMethodBcjX86,       "BCJ"},
    {0x0303011B,          "BCJ2"},
    {0x03030205,          "PPC"},
    {0x03030401,          "IA64"},
    {0x03030501,          "ARM"},
    {0x03030701,          "ARMT"},
    {0x03030805,          "SPARC"},
    {0x030401,            "PPMd"},
    {kMethodDeflate,      "Deflate"},
    {0x040109,            "Deflate64"},
    {kMethodBzip2,        "BZip2"},
    {kMethodAes,          "AES"},
};
// clang-format on

// File attributes: the Windows directory bit, and the Unix mode that
// p7zip keeps in the high 16 bits when it sets the extension bit.
constexpr std::uint32_t kAttributeDirectory = 0x10;
constexpr std::uint32_t kAttributeUnixExtension = 0x8000;
constexpr std::uint32_t kUnixTypeMask = 0xF000;
constexpr std::uint32_t kUnixRegular = 0x8000;

// Bounds on what a header may describe, far above what any archive of
// diskette images needs. The header is read whole into memory, so its size
// is bounded; so is each folder's coder graph.
constexpr std::uint64_t kMaxHeaderBytes = 16u << 20;
constexpr std::uint64_t kMaxFiles = 16 * kMaxArchiveMembers;
constexpr std::uint64_t kMaxCoders = 32;
constexpr std::uint64_t kMaxFolderStreams = 64;
constexpr std::uint64_t kMaxIdBytes = 15;

// liblzma's memory for one folder: a dictionary as large as the largest
// image and its own tables. The dictionary is first cut to the folder's
// unpacked size, which it never needs to exceed, so only a folder that
// unpacks to more than that can ask for more.
constexpr std::uint64_t kMaxDecoderBytes = kMaxImageBytes + (4u << 20);

// Packed bytes read from the source at a time.
constexpr std::size_t kInputBytes = 64 << 10;

std::string HexId(std::span<const std::uint8_t> id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t byte : id) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

bool Bit(std::span<const std::uint8_t> bits, std::size_t i) {
  return (bits[i / 8] & (0x80 >> (i % 8))) != 0;
}

std::uint64_t Le64(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint64_t{dos::Le32(bytes, at)} | std::uint64_t{dos::Le32(bytes, at + 4)} << 32;
}

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
  return static_cast<std::uint32_t>(::crc32_z(crc, bytes.data(), bytes.size()));
}

// Reads a header's fields in order. A read past the end gives zeros and
// marks the cursor failed, so a parser checks ok() once a part is read.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  std::size_t Left() const { return bytes_.size() - at_; }
  std::size_t At() const { return at_; }

  std::uint8_t Byte() {
    if (at_ >= bytes_.size()) {
      ok_ = false;
      return 0;
    }
    return bytes_[at_++];
  }

  // 7z's variable-length number: the first byte's leading one bits count
  // the little-endian bytes that follow; its other bits are the top ones.
  std::uint64_t Number() {
    const std::uint8_t first = Byte();
    std::uint64_t value = 0;
    unsigned mask = 0x80;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) return value | std::uint64_t{first & (mask - 1)} << (8 * i);
      value |= std::uint64_t{Byte()} << (8 * i);
      mask >>= 1;
    }
    return value;
  }

  // A number that may be at most limit.
  std::uint64_t NumberUpTo(std::uint64_t limit) {
    const std::uint64_t value = Number();
    if (value > limit) {
      ok_ = false;
      return 0;
    }
    return value;
  }

  std::uint32_t Le32() {
    const std::span<const std::uint8_t> bytes = Take(4);
    return ok_ ? dos::Le32(bytes, 0) : 0;
  }

  std::span<const std::uint8_t> Take(std::uint64_t count) {
    if (!ok_ || count > Left()) {
      ok_ = false;
      return {};
    }
    const std::span<const std::uint8_t> bytes = bytes_.subspan(at_, count);
    at_ += count;
    return bytes;
  }

  // A property's data, skipped by the size before it.
  void SkipData() { Take(Number()); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// Each defined CRC of count items: a byte that says whether all are
// defined, else one bit an item, then the CRCs of those defined.
bool ReadDigests(Cursor& c, std::size_t count, std::vector<std::optional<std::uint32_t>>& crcs) {
  if (count > c.Left()) return false;
  crcs.assign(count, std::nullopt);
  const bool all = c.Byte() != 0;
  const std::span<const std::uint8_t> defined =
      all ? std::span<const std::uint8_t>() : c.Take((count + 7) / 8);
  if (!c.ok()) return false;
  for (std::size_t i = 0; i < count && c.ok(); ++i) {
    if (all || Bit(defined, i)) crcs[i] = c.Le32();
  }
  return c.ok();
}

struct Coder {
  std::uint64_t method = 0;
  bool long_id = false;  // an id of more than 8 bytes, which no method read here has
  std::string id_text;
  std::vector<std::uint8_t> properties;
  std::uint32_t in_streams = 1;
  std::uint32_t out_streams = 1;
};

struct BindPair {
  std::uint32_t in_index;
  std::uint32_t out_index;
};

struct Folder {
  std::vector<Coder> coders;
  std::vector<BindPair> bind_pairs;
  std::vector<std::uint32_t> packed_in;     // the in-streams that read pack streams
  std::size_t first_pack = 0;               // its first pack stream
  std::vector<std::uint64_t> unpack_sizes;  // one an out-stream
  std::uint32_t main_out = 0;               // the out-stream no coder reads
  std::optional<std::uint32_t> crc;

  std::uint64_t UnpackSize() const { return unpack_sizes[main_out]; }
};

struct PackStream {
  std::uint64_t offset;  // in the file
  std::uint64_t size;
};

// One file's data: a stretch of a folder's output.
struct SubStream {
  std::size_t folder;
  std::uint64_t offset;
  std::uint64_t size;
  std::optional<std::uint32_t> crc;
};

struct Streams {
  std::vector<PackStream> packs;
  std::vector<Folder> folders;
  std::vector<SubStream> subs;
};

std::string MethodText(const Coder& coder) {
  if (!coder.long_id) {
    for (const MethodName& m : kMethodNames) {
      if (m.method == coder.method) return std::string(m.name) + " (method " + coder.id_text + ")";
    }
  }
  return "method " + coder.id_text;
}

bool IsLzma(const Coder& coder) {
  return !coder.long_id && (coder.method == kMethodLzma || coder.method == kMethodLzma2);
}
bool IsFilter(const Coder& coder) {
  return !coder.long_id && (coder.method == kMethodBcjX86 || coder.method == kMethodBcjX86Short ||
                            coder.method == kMethodDelta);
}

// How a folder is unpacked: its coders from the output side down to the
// one that reads the pack stream.
struct Plan {
  enum class Kind { kCopy, kLzma, kDeflate, kBzip2, kEncrypted, kUnsupported, kDamaged };
  Kind kind = Kind::kDamaged;
  std::vector<std::size_t> chain;
  std::string method;  // what is not decoded here, for kUnsupported
};

Plan PlanFolder(const Folder& folder) {
  Plan plan;
  for (const Coder& coder : folder.coders) {
    if (!coder.long_id && coder.method == kMethodAes) {
      plan.kind = Plan::Kind::kEncrypted;
      return plan;
    }
  }
  for (const Coder& coder : folder.coders) {
    if (coder.in_streams != 1 || coder.out_streams != 1) {
      plan.kind = Plan::Kind::kUnsupported;
      plan.method = MethodText(coder);
      return plan;
    }
  }
  // Every coder has one in- and one out-stream, so stream i is coder i's.
  std::uint32_t out = folder.main_out;
  for (;;) {
    if (plan.chain.size() == folder.coders.size() || out >= folder.coders.size()) return plan;
    plan.chain.push_back(out);
    const auto pair = std::find_if(folder.bind_pairs.begin(), folder.bind_pairs.end(),
                                   [&](const BindPair& p) { return p.in_index == out; });
    if (pair == folder.bind_pairs.end()) break;
    out = pair->out_index;
  }
  if (folder.packed_in.size() != 1 || folder.packed_in[0] != plan.chain.back() ||
      plan.chain.size() != folder.coders.size()) {
    return plan;
  }

  // The coder that reads the pack stream, with filters over it.
  const Coder& base = folder.coders[plan.chain.back()];
  bool filters_only = plan.chain.size() <= LZMA_FILTERS_MAX;
  for (std::size_t i = 0; i + 1 < plan.chain.size(); ++i) {
    filters_only = filters_only && IsFilter(folder.coders[plan.chain[i]]);
  }
  const std::optional<Plan::Kind> kind = base.long_id                    ? std::nullopt
                                         : base.method == kMethodCopy    ? Plan::Kind::kCopy
                                         : IsLzma(base)                  ? Plan::Kind::kLzma
                                         : base.method == kMethodDeflate ? Plan::Kind::kDeflate
                                         : base.method == kMethodBzip2
                                             ? Plan::Kind::kBzip2
                                             : std::optional<Plan::Kind>();
  if (kind && filters_only) {
    plan.kind = *kind;
    return plan;
  }
  plan.kind = Plan::Kind::kUnsupported;
  for (const std::size_t k : plan.chain) {
    if (!plan.method.empty()) plan.method += " over ";
    plan.method += MethodText(folder.coders[k]);
  }
  return plan;
}

// A folder's unpacked bytes, in order, never past its recorded size.
class FolderDecoder {
 public:
  explicit FolderDecoder(std::uint64_t unpack_size) : left_(unpack_size) {}
  virtual ~FolderDecoder() = default;

  // How many bytes were put in out, 0 at the folder's recorded end, -1 when
  // it is damaged (error()).
  std::int64_t Read(std::span<std::uint8_t> out) {
    if (left_ == 0) return 0;
    if (out.size() > left_) out = out.first(static_cast<std::size_t>(left_));
    const std::int64_t n = Produce(out);
    if (n < 0) return -1;
    if (n == 0) {
      error_ = "unpacks to fewer bytes than recorded";
      return -1;
    }
    left_ -= static_cast<std::uint64_t>(n);
    return n;
  }
  const std::string& error() const { return error_; }

 protected:
  // More than zero bytes into out, 0 when the data ends, -1 when damaged.
  virtual std::int64_t Produce(std::span<std::uint8_t> out) = 0;
  std::string error_;

 private:
  std::uint64_t left_;
};

class CopyDecoder final : public FolderDecoder {
 public:
  CopyDecoder(SourceBytes& source, PackStream pack, std::uint64_t unpack_size)
      : FolderDecoder(unpack_size), source_(source), pack_(pack) {}

 protected:
  std::int64_t Produce(std::span<std::uint8_t> out) override {
    if (out.size() > pack_.size) out = out.first(static_cast<std::size_t>(pack_.size));
    if (out.empty()) return 0;
    if (!source_.ReadAt(pack_.offset, out)) {
      error_ = "truncated";
      return -1;
    }
    pack_.offset += out.size();
    pack_.size -= out.size();
    return static_cast<std::int64_t>(out.size());
  }

 private:
  SourceBytes& source_;
  PackStream pack_;
};

// liblzma's memory. The dictionary of a diskette image is a megabyte or
// more that the decoder writes once, page by page: mapped with its pages
// made at once, it costs a fraction of the faults it takes one page at a
// time, which are much of the time an image takes to unpack. A larger
// dictionary (a solid folder's) is left to fault in as it is used, since
// only part of it may ever be. Each block records before it how it was
// made.
constexpr std::size_t kBlockHeaderBytes = alignof(std::max_align_t);
constexpr std::size_t kMinPopulatedBytes = 256 << 10;
constexpr std::size_t kMaxPopulatedBytes = kMaxDisketteBytes + (64 << 10);

bool Populated(std::size_t bytes) {
  return bytes >= kMinPopulatedBytes && bytes <= kMaxPopulatedBytes;
}

void* AllocateForLzma(void* /*opaque*/, std::size_t count, std::size_t size) {
  if (size != 0 && count > (SIZE_MAX - kBlockHeaderBytes) / size) return nullptr;
  const std::size_t bytes = kBlockHeaderBytes + count * size;
  void* block = nullptr;
  if (Populated(bytes)) {
    block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED) return nullptr;
  } else {
    block = std::malloc(bytes);
    if (block == nullptr) return nullptr;
  }
  *static_cast<std::size_t*>(block) = bytes;
  return static_cast<std::uint8_t*>(block) + kBlockHeaderBytes;
}

void FreeForLzma(void* /*opaque*/, void* pointer) {
  if (pointer == nullptr) return;
  void* block = static_cast<std::uint8_t*>(pointer) - kBlockHeaderBytes;
  const std::size_t bytes = *static_cast<std::size_t*>(block);
  if (Populated(bytes)) {
    ::munmap(block, bytes);
  } else {
    std::free(block);
  }
}

const lzma_allocator kLzmaAllocator = {AllocateForLzma, FreeForLzma, nullptr};

// LZMA or LZMA2 under the filters of its chain, or filters alone over
// another decoder's output (BCJ over Copy, Delta over BZip2): liblzma runs
// filters only above an LZMA coder, so that output is handed to it as the
// uncompressed chunks of an LZMA2 stream.
class LzmaDecoder final : public FolderDecoder {
 public:
  // Reads the pack stream itself, with LZMA or LZMA2 last in the chain.
  LzmaDecoder(SourceBytes& source, PackStream pack, std::uint64_t unpack_size)
      : FolderDecoder(unpack_size), source_(&source), pack_(pack) {}
  // Filters over base, which unpacks unpack_size bytes too.
  LzmaDecoder(std::unique_ptr<FolderDecoder> base, std::uint64_t unpack_size)
      : FolderDecoder(unpack_size), base_(std::move(base)), base_left_(unpack_size) {}
  ~LzmaDecoder() override { lzma_end(&stream_); }
  LzmaDecoder(const LzmaDecoder&) = delete;
  LzmaDecoder& operator=(const LzmaDecoder&) = delete;

  // The chain's coders, output side first as liblzma takes them too.
  bool Start(const Folder& folder, const Plan& plan, std::string& error) {
    std::array<lzma_filter, LZMA_FILTERS_MAX + 1> filters{};
    std::size_t count = 0;
    bool ok = true;
    const std::size_t decoded = base_ ? plan.chain.size() - 1 : plan.chain.size();
    for (; count < decoded; ++count) {
      const std::size_t k = plan.chain[count];
      const Coder& coder = folder.coders[k];
      lzma_filter& filter = filters[count];
      filter.id = coder.method == kMethodLzma    ? LZMA_FILTER_LZMA1
                  : coder.method == kMethodLzma2 ? LZMA_FILTER_LZMA2
                  : coder.method == kMethodDelta ? LZMA_FILTER_DELTA
                                                 : LZMA_FILTER_X86;
      if (lzma_properties_decode(&filter, nullptr, coder.properties.data(),
                                 coder.properties.size()) != LZMA_OK) {
        filter.options = nullptr;
        error = "damaged properties of " + MethodText(coder);
        ok = false;
        break;
      }
      if (IsLzma(coder)) {
        auto* options = static_cast<lzma_options_lzma*>(filter.options);
        const std::uint64_t size = folder.unpack_sizes[k];
        if (options->dict_size > size) {
          options->dict_size =
              static_cast<std::uint32_t>(std::max<std::uint64_t>(size, LZMA_DICT_SIZE_MIN));
        }
        if (coder.method == kMethodLzma) {
          // 7z's LZMA data ends at its recorded size, often with no end
          // marker: liblzma is told the size, so that it ends there and the
          // filters above it give their last bytes.
          filter.id = LZMA_FILTER_LZMA1EXT;
          options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
          lzma_set_ext_size(*options, size);
        }
      }
    }
    lzma_options_lzma chunks{};
    if (ok && base_) {
      chunks.dict_size = LZMA_DICT_SIZE_MIN;
      filters[count].id = LZMA_FILTER_LZMA2;
      filters[count].options = &chunks;
    }
    filters[decoded + (base_ ? 1 : 0)].id = LZMA_VLI_UNKNOWN;
    if (ok) {
      const std::uint64_t memory = lzma_raw_decoder_memusage(filters.data());
      if (memory == UINT64_MAX) {
        error = "damaged coder properties";
        ok = false;
      } else if (memory > kMaxDecoderBytes) {
        error = "needs " + std::to_string(memory >> 20) + " MiB of memory to unpack, more than " +
                std::to_string(kMaxDecoderBytes >> 20) + " MiB";
        ok = false;
      } else if (lzma_raw_decoder(&stream_, filters.data()) != LZMA_OK) {
        error = "cannot start the LZMA decoder";
        ok = false;
      }
    }
    for (std::size_t i = 0; i < count; ++i) std::free(filters[i].options);
    return ok;
  }

 protected:
  std::int64_t Produce(std::span<std::uint8_t> out) override {
    if (ended_) return 0;
    stream_.next_out = out.data();
    stream_.avail_out = out.size();
    while (stream_.avail_out > 0) {
      if (stream_.avail_in == 0 && !input_done_ && !Refill()) return -1;
      const lzma_ret ret = lzma_code(&stream_, input_done_ ? LZMA_FINISH : LZMA_RUN);
      if (ret == LZMA_STREAM_END) {
        ended_ = true;
        break;
      }
      if (ret != LZMA_OK) {
        error_ = ret == LZMA_MEM_ERROR   ? "out of memory"
                 : ret == LZMA_BUF_ERROR ? "packed data ends early"
                                         : "damaged packed data";
        return -1;
      }
    }
    return static_cast<std::int64_t>(out.size() - stream_.avail_out);
  }

 private:
  // LZMA2's uncompressed chunk: a control byte (1 resets the dictionary,
  // 2 keeps it), the size less one in two bytes, big-endian, then the
  // bytes; a zero byte ends the stream.
  static constexpr std::size_t kChunkHeaderBytes = 3;
  static constexpr std::size_t kMaxChunkBytes = 1 << 16;

  bool Refill() {
    input_.resize(kChunkHeaderBytes + kMaxChunkBytes);
    std::size_t n = 0;
    if (!base_) {
      n = static_cast<std::size_t>(std::min<std::uint64_t>(input_.size(), pack_.size));
      if (!source_->ReadAt(pack_.offset, std::span(input_).first(n))) {
        error_ = "truncated";
        return false;
      }
      pack_.offset += n;
      pack_.size -= n;
      input_done_ = pack_.size == 0;
    } else if (base_left_ == 0) {
      input_[0] = 0;
      n = 1;
      input_done_ = true;
    } else {
      const std::size_t chunk =
          static_cast<std::size_t>(std::min<std::uint64_t>(kMaxChunkBytes, base_left_));
      for (std::size_t got = 0; got < chunk;) {
        const std::int64_t part =
            base_->Read(std::span(input_).subspan(kChunkHeaderBytes + got, chunk - got));
        if (part <= 0) {
          error_ = part < 0 ? base_->error() : "unpacks to fewer bytes than recorded";
          return false;
        }
        got += static_cast<std::size_t>(part);
      }
      input_[0] = first_chunk_ ? 1 : 2;
      input_[1] = static_cast<std::uint8_t>((chunk - 1) >> 8);
      input_[2] = static_cast<std::uint8_t>(chunk - 1);
      first_chunk_ = false;
      base_left_ -= chunk;
      n = kChunkHeaderBytes + chunk;
    }
    stream_.next_in = input_.data();
    stream_.avail_in = n;
    return true;
  }

  SourceBytes* source_ = nullptr;
  PackStream pack_{};
  std::unique_ptr<FolderDecoder> base_;
  std::uint64_t base_left_ = 0;
  bool first_chunk_ = true;
  lzma_stream stream_ = [] {
    lzma_stream stream = LZMA_STREAM_INIT;
    stream.allocator = &kLzmaAllocator;
    return stream;
  }();
  std::vector<std::uint8_t> input_;
  bool input_done_ = false;
  bool ended_ = false;
};

class ByteStreamDecoder final : public FolderDecoder {
 public:
  ByteStreamDecoder(std::unique_ptr<ByteStream> stream, std::uint64_t unpack_size)
      : FolderDecoder(unpack_size), stream_(std::move(stream)) {}

 protected:
  std::int64_t Produce(std::span<std::uint8_t> out) override {
    const std::int64_t n = stream_->Read(out);
    if (n < 0) error_ = stream_->Error();
    return n;
  }

 private:
  std::unique_ptr<ByteStream> stream_;
};

// Why a folder cannot be opened.
struct OpenFailure {
  std::string error;
  bool unsupported = false;
  bool encrypted = false;
};

std::unique_ptr<FolderDecoder> OpenFolder(SourceBytes& source, const Streams& streams,
                                          std::size_t index, OpenFailure& failure) {
  const Folder& folder = streams.folders[index];
  const Plan plan = PlanFolder(folder);
  switch (plan.kind) {
    case Plan::Kind::kEncrypted:
      failure = {.error = "encrypted: a password is needed", .encrypted = true};
      return nullptr;
    case Plan::Kind::kUnsupported:
      failure = {.error = "packed with " + plan.method, .unsupported = true};
      return nullptr;
    case Plan::Kind::kDamaged:
      failure = {.error = "damaged header: a folder's coders are not one chain"};
      return nullptr;
    default:
      break;
  }
  const PackStream pack = streams.packs[folder.first_pack];
  const std::uint64_t size = folder.UnpackSize();
  if (plan.kind == Plan::Kind::kLzma) {
    auto decoder = std::make_unique<LzmaDecoder>(source, pack, size);
    if (!decoder->Start(folder, plan, failure.error)) return nullptr;
    return decoder;
  }
  const std::uint64_t base_size = folder.unpack_sizes[plan.chain.back()];
  if (plan.chain.size() > 1 && base_size != size) {
    failure = {.error = "damaged header: a filter changes the size"};
    return nullptr;
  }
  std::unique_ptr<FolderDecoder> base;
  if (plan.kind == Plan::Kind::kCopy) {
    base = std::make_unique<CopyDecoder>(source, pack, base_size);
  } else {
    const Compression form =
        plan.kind == Plan::Kind::kDeflate ? Compression::kDeflate : Compression::kBzip2;
    base = std::make_unique<ByteStreamDecoder>(
        Decompress(form, SourceStream(source, pack.offset, pack.size)), base_size);
  }
  if (plan.chain.size() == 1) return base;
  auto decoder = std::make_unique<LzmaDecoder>(std::move(base), size);
  if (!decoder->Start(folder, plan, failure.error)) return nullptr;
  return decoder;
}

// The header's parts, read into Streams and the file list. Every count is
// checked against the bytes left before anything is sized by it.
class HeaderParser {
 public:
  explicit HeaderParser(std::uint64_t file_size) : file_size_(file_size) {}

  std::string error;
  bool unsupported = false;

  bool StreamsInfo(Cursor& c, Streams& s) {
    std::uint64_t id = c.Number();
    if (id == kIdPackInfo) {
      if (!PackInfo(c, s)) return false;
      id = c.Number();
    }
    if (id == kIdUnpackInfo) {
      if (!UnpackInfo(c, s)) return false;
      id = c.Number();
    }
    // Each folder's pack streams follow the previous folder's.
    std::size_t next_pack = 0;
    for (Folder& folder : s.folders) {
      folder.first_pack = next_pack;
      if (folder.packed_in.size() > s.packs.size() - next_pack) return Damaged();
      next_pack += folder.packed_in.size();
    }
    if (id == kIdSubStreamsInfo) {
      if (!SubStreamsInfo(c, s)) return false;
      id = c.Number();
    } else {
      for (std::size_t f = 0; f < s.folders.size(); ++f) {
        const Folder& folder = s.folders[f];
        s.subs.push_back(
            {.folder = f, .offset = 0, .size = folder.UnpackSize(), .crc = folder.crc});
      }
    }
    return c.ok() && id == kIdEnd ? true : Damaged();
  }

  bool Damaged() {
    error = "damaged header";
    return false;
  }
  bool Unsupported(const std::string& what) {
    error = what;
    unsupported = true;
    return false;
  }
  bool Truncated() {
    error = "truncated";
    return false;
  }
  bool TooManyFiles() {
    error = "more than " + std::to_string(kMaxFiles) + " members";
    return false;
  }

 private:
  bool PackInfo(Cursor& c, Streams& s) {
    const std::uint64_t pack_pos = c.Number();
    const std::uint64_t count = c.Number();
    if (!c.ok() || count > c.Left()) return Damaged();
    if (count > kMaxFiles) return TooManyFiles();
    std::uint64_t id = c.Number();
    if (id != kIdSize) return Damaged();
    std::uint64_t at = kSignatureHeaderBytes;
    if (pack_pos > file_size_ - at) return Truncated();
    at += pack_pos;
    s.packs.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t size = c.Number();
      if (!c.ok()) return Damaged();
      if (size > file_size_ - at) return Truncated();
      s.packs.push_back({.offset = at, .size = size});
      at += size;
    }
    for (;;) {
      id = c.Number();
      if (!c.ok()) return Damaged();
      if (id == kIdEnd) return true;
      if (id == kIdCrc) {
        std::vector<std::optional<std::uint32_t>> ignored;
        if (!ReadDigests(c, s.packs.size(), ignored)) return Damaged();
      } else {
        c.SkipData();
      }
    }
  }

  bool UnpackInfo(Cursor& c, Streams& s) {
    if (c.Number() != kIdFolder) return Damaged();
    const std::uint64_t count = c.Number();
    if (!c.ok() || count > c.Left()) return Damaged();
    if (count > kMaxFiles) return TooManyFiles();
    if (c.Byte() != 0) return c.ok() ? Unsupported("folders kept outside the header") : Damaged();
    s.folders.resize(count);
    for (Folder& folder : s.folders) {
      if (!ReadFolder(c, folder)) return false;
    }
    if (c.Number() != kIdCodersUnpackSize) return Damaged();
    for (Folder& folder : s.folders) {
      for (std::uint64_t& size : folder.unpack_sizes) size = c.Number();
    }
    for (;;) {
      const std::uint64_t id = c.Number();
      if (!c.ok()) return Damaged();
      if (id == kIdEnd) return true;
      if (id == kIdCrc) {
        std::vector<std::optional<std::uint32_t>> crcs;
        if (!ReadDigests(c, s.folders.size(), crcs)) return Damaged();
        for (std::size_t f = 0; f < crcs.size(); ++f) s.folders[f].crc = crcs[f];
      } else {
        c.SkipData();
      }
    }
  }

  bool ReadFolder(Cursor& c, Folder& folder) {
    const std::uint64_t coders = c.Number();
    if (coders == 0 || coders > kMaxCoders) return Damaged();
    std::uint64_t total_in = 0;
    std::uint64_t total_out = 0;
    folder.coders.resize(coders);
    for (Coder& coder : folder.coders) {
      const std::uint8_t flags = c.Byte();
      // Bit 7 once announced alternative methods, which no writer uses.
      if ((flags & 0xC0) != 0) return Damaged();
      const std::span<const std::uint8_t> id = c.Take(flags & 0x0F);
      coder.long_id = id.size() > 8;
      for (const std::uint8_t byte : id) coder.method = coder.method << 8 | byte;
      coder.id_text = HexId(id);
      if ((flags & 0x10) != 0) {
        coder.in_streams = static_cast<std::uint32_t>(c.NumberUpTo(kMaxFolderStreams));
        coder.out_streams = static_cast<std::uint32_t>(c.NumberUpTo(kMaxFolderStreams));
      }
      if ((flags & 0x20) != 0) {
        const std::span<const std::uint8_t> properties = c.Take(c.Number());
        coder.properties.assign(properties.begin(), properties.end());
      }
      total_in += coder.in_streams;
      total_out += coder.out_streams;
      if (!c.ok() || total_in > kMaxFolderStreams || total_out > kMaxFolderStreams) {
        return Damaged();
      }
    }
    if (total_out == 0 || total_out - 1 > total_in) return Damaged();
    std::vector<bool> out_bound(total_out);
    std::vector<bool> in_bound(total_in);
    folder.bind_pairs.resize(total_out - 1);
    for (BindPair& pair : folder.bind_pairs) {
      pair.in_index = static_cast<std::uint32_t>(c.NumberUpTo(total_in - 1));
      pair.out_index = static_cast<std::uint32_t>(c.NumberUpTo(total_out - 1));
      if (!c.ok() || in_bound[pair.in_index] || out_bound[pair.out_index]) return Damaged();
      in_bound[pair.in_index] = true;
      out_bound[pair.out_index] = true;
    }
    const std::uint64_t packed = total_in - folder.bind_pairs.size();
    if (packed == 0) return Damaged();
    if (packed == 1) {
      for (std::uint32_t i = 0; i < total_in; ++i) {
        if (!in_bound[i]) folder.packed_in.push_back(i);
      }
    } else {
      for (std::uint64_t i = 0; i < packed; ++i) {
        const auto index = static_cast<std::uint32_t>(c.NumberUpTo(total_in - 1));
        if (!c.ok() || in_bound[index]) return Damaged();
        in_bound[index] = true;
        folder.packed_in.push_back(index);
      }
    }
    folder.main_out = static_cast<std::uint32_t>(
        std::find(out_bound.begin(), out_bound.end(), false) - out_bound.begin());
    folder.unpack_sizes.resize(total_out);
    return c.ok() ? true : Damaged();
  }

  bool SubStreamsInfo(Cursor& c, Streams& s) {
    std::vector<std::uint64_t> counts(s.folders.size(), 1);
    std::uint64_t id = c.Number();
    if (id == kIdNumUnpackStream) {
      std::uint64_t total = 0;
      for (std::uint64_t& count : counts) {
        count = c.NumberUpTo(kMaxFiles);
        total += count;
        if (total > kMaxFiles) return TooManyFiles();
      }
      id = c.Number();
    }
    if (!c.ok()) return Damaged();
    for (std::size_t f = 0; f < s.folders.size(); ++f) {
      if (counts[f] == 0) continue;
      if (counts[f] > 1 && id != kIdSize) return Damaged();
      const std::uint64_t folder_size = s.folders[f].UnpackSize();
      std::uint64_t at = 0;
      for (std::uint64_t i = 0; i < counts[f]; ++i) {
        const std::uint64_t size = i + 1 < counts[f] ? c.Number() : folder_size - at;
        if (!c.ok() || size > folder_size - at) return Damaged();
        s.subs.push_back({.folder = f, .offset = at, .size = size, .crc = std::nullopt});
        at += size;
      }
    }
    if (id == kIdSize) id = c.Number();
    // Only the CRCs the folders' own do not give are listed.
    std::size_t unknown = 0;
    for (std::size_t f = 0; f < s.folders.size(); ++f) {
      if (counts[f] != 1 || !s.folders[f].crc) unknown += counts[f];
    }
    for (;;) {
      if (!c.ok()) return Damaged();
      if (id == kIdEnd) break;
      if (id == kIdCrc) {
        std::vector<std::optional<std::uint32_t>> crcs;
        if (!ReadDigests(c, unknown, crcs)) return Damaged();
        std::size_t next = 0;
        std::size_t sub = 0;
        for (std::size_t f = 0; f < s.folders.size(); ++f) {
          if (counts[f] == 1 && s.folders[f].crc) {
            ++sub;
            continue;
          }
          for (std::uint64_t i = 0; i < counts[f]; ++i) s.subs[sub++].crc = crcs[next++];
        }
      } else {
        c.SkipData();
      }
      id = c.Number();
    }
    std::size_t sub = 0;
    for (std::size_t f = 0; f < s.folders.size(); ++f) {
      if (counts[f] == 1 && s.folders[f].crc) s.subs[sub].crc = s.folders[f].crc;
      sub += counts[f];
    }
    return true;
  }

  std::uint64_t file_size_;
};

struct File {
  std::size_t name_at = 0;  // UTF-16LE in the header, up to its terminating zero
  std::size_t name_units = 0;
  bool has_stream = true;
  bool regular = true;
  std::size_t sub = 0;  // its SubStream, with has_stream
};

class SevenZipArchive final : public ArchiveMembers {
 public:
  explicit SevenZipArchive(SourceBytes& source) : source_(source) {
    if (!Open()) failed_ = true;
  }

  std::string Form() const override { return "7z archive"; }
  bool IsLoneFile() const override { return false; }

  Step Next(MemberHeader& header) override {
    if (failed_) return Step::kFailed;
    const std::size_t next = started_ ? current_ + 1 : 0;
    started_ = true;
    if (next >= files_.size()) {
      current_ = files_.size();
      return Step::kEnd;
    }
    current_ = next;
    const File& file = files_[current_];
    delivered_ = 0;
    crc_ = 0;
    member_failed_ = false;
    name_ = Name(file);
    header = MemberHeader{.name = name_,
                          .regular = file.regular,
                          .encrypted = false,
                          .size = file.has_stream ? streams_.subs[file.sub].size : 0};
    if (file.has_stream) {
      const Folder& folder = streams_.folders[streams_.subs[file.sub].folder];
      header.encrypted = PlanFolder(folder).kind == Plan::Kind::kEncrypted;
    }
    return Step::kMember;
  }

  std::int64_t Read(std::span<std::uint8_t> out) override {
    if (failed_) return -1;
    if (!started_ || current_ >= files_.size()) return MemberFail("no member to read");
    if (member_failed_) return -1;
    const File& file = files_[current_];
    if (!file.has_stream) return 0;
    const SubStream& sub = streams_.subs[file.sub];
    const std::string& name = name_;
    if (delivered_ == sub.size) {
      if (sub.crc && *sub.crc != crc_) return MemberFail("CRC error in " + name);
      return 0;
    }
    if (out.empty()) return MemberFail("no room to read into");
    if (!decoder_ || decoder_folder_ != sub.folder || decoder_at_ > sub.offset + delivered_) {
      decoder_.reset();
      OpenFailure failure;
      decoder_ = OpenFolder(source_, streams_, sub.folder, failure);
      if (!decoder_) {
        return MemberFail(
            name + (failure.encrypted || failure.unsupported ? " is " : ": ") + failure.error,
            failure.unsupported);
      }
      decoder_folder_ = sub.folder;
      decoder_at_ = 0;
    }
    // The members before this one in a solid folder are unpacked and dropped:
    // within the time a reading may take, since a few megabytes of archive
    // can hold gigabytes of zeros before the image.
    while (decoder_at_ < sub.offset + delivered_) {
      if (std::chrono::steady_clock::now() - opened_ > std::chrono::seconds(kDecodeSeconds)) {
        return MemberFail("reaching " + name + " took longer than " +
                          std::to_string(kDecodeSeconds) + " s");
      }
      if (skip_.empty()) skip_.resize(kInputBytes);
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::uint64_t>(skip_.size(), sub.offset + delivered_ - decoder_at_));
      if (!Pull(std::span(skip_).first(n), name)) return -1;
    }
    if (out.size() > sub.size - delivered_)
      out = out.first(static_cast<std::size_t>(sub.size - delivered_));
    const std::int64_t n = Pull(out, name);
    if (n <= 0) return -1;
    crc_ = Crc32(out.first(static_cast<std::size_t>(n)), crc_);
    delivered_ += static_cast<std::uint64_t>(n);
    return n;
  }

  std::string Error() const override { return error_; }
  bool Unsupported() const override { return unsupported_; }

 private:
  // The folder's next bytes into out; 0 (and the member failed) on damage.
  std::int64_t Pull(std::span<std::uint8_t> out, const std::string& name) {
    const std::int64_t n = decoder_->Read(out);
    if (n <= 0) {
      const std::string& why = decoder_->error();
      MemberFail(why == "truncated" ? why
                 : why.empty()      ? name + ": unpacks to fewer bytes than recorded"
                                    : name + ": " + why);
      decoder_.reset();
      return 0;
    }
    decoder_at_ += static_cast<std::uint64_t>(n);
    return n;
  }

  std::int64_t MemberFail(std::string why, bool unsupported = false) {
    error_ = std::move(why);
    unsupported_ = unsupported;
    member_failed_ = true;
    return -1;
  }

  bool Fail(std::string why, bool unsupported = false) {
    error_ = std::move(why);
    unsupported_ = unsupported;
    return false;
  }

  std::string Name(const File& file) const {
    std::string name;
    const std::span<const std::uint8_t> units =
        std::span(header_).subspan(file.name_at, file.name_units * 2);
    for (std::size_t i = 0; i < file.name_units; ++i) {
      char32_t unit = dos::Le16(units, 2 * i);
      if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < file.name_units) {
        const char32_t low = dos::Le16(units, 2 * i + 2);
        if (low >= 0xDC00 && low < 0xE000) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
      if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;
      dos::AppendUtf8(name, unit);
    }
    return name;
  }

  bool Open() {
    std::array<std::uint8_t, kSignatureHeaderBytes> start{};
    if (source_.Size() < start.size() || !source_.ReadAt(0, start)) return Fail("truncated");
    if (Crc32(std::span(start).subspan(kStartHeaderAt)) != dos::Le32(start, kStartHeaderCrcAt)) {
      return Fail("damaged signature header");
    }
    if (start[kMajorVersionAt] != 0) {
      return Fail("7z version " + std::to_string(start[kMajorVersionAt]) + "." +
                      std::to_string(start[kMajorVersionAt + 1]),
                  true);
    }
    const std::uint64_t offset = Le64(start, kNextHeaderOffsetAt);
    const std::uint64_t size = Le64(start, kNextHeaderSizeAt);
    if (size == 0) return true;  // an archive of nothing
    const std::uint64_t room = source_.Size() - kSignatureHeaderBytes;
    if (offset > room || size > room - offset) return Fail("truncated");
    if (size > kMaxHeaderBytes)
      return Fail("damaged signature header: a header of " + std::to_string(size) + " bytes");
    header_.resize(size);
    if (!source_.ReadAt(kSignatureHeaderBytes + offset, header_)) return Fail("truncated");
    if (Crc32(header_) != dos::Le32(start, kNextHeaderCrcAt))
      return Fail("damaged header: CRC error");

    HeaderParser parser(source_.Size());
    Cursor c(header_);
    std::uint64_t id = c.Number();
    if (id == kIdEncodedHeader) {
      Streams packed;
      if (!parser.StreamsInfo(c, packed)) return Fail(parser.error, parser.unsupported);
      if (packed.folders.size() != 1 || packed.packs.empty()) return Fail("damaged header");
      if (!DecodeHeader(packed)) return false;
      c = Cursor(header_);
      id = c.Number();
    }
    if (id != kIdHeader) return Fail("damaged header");
    if (!ReadHeader(c, parser)) return Fail(parser.error, parser.unsupported);
    return true;
  }

  // The packed header's one folder, unpacked into header_ and checked.
  bool DecodeHeader(const Streams& packed) {
    const Folder& folder = packed.folders[0];
    if (folder.UnpackSize() > kMaxHeaderBytes) return Fail("damaged header");
    OpenFailure failure;
    std::unique_ptr<FolderDecoder> decoder = OpenFolder(source_, packed, 0, failure);
    if (!decoder) {
      if (failure.encrypted) return Fail(kListingEncrypted);
      return Fail("header " + failure.error, failure.unsupported);
    }
    std::vector<std::uint8_t> unpacked(static_cast<std::size_t>(folder.UnpackSize()));
    std::span<std::uint8_t> left(unpacked);
    while (!left.empty()) {
      const std::int64_t n = decoder->Read(left);
      if (n <= 0) {
        return Fail(decoder->error() == "truncated" ? "truncated"
                                                    : "damaged header: " + decoder->error());
      }
      left = left.subspan(static_cast<std::size_t>(n));
    }
    if (folder.crc && Crc32(unpacked) != *folder.crc) return Fail("damaged header: CRC error");
    header_ = std::move(unpacked);
    return true;
  }

  bool ReadHeader(Cursor& c, HeaderParser& parser) {
    std::uint64_t id = c.Number();
    if (id == kIdArchiveProperties) {
      for (std::uint64_t type = c.Number(); c.ok() && type != kIdEnd; type = c.Number())
        c.SkipData();
      id = c.Number();
    }
    if (id == kIdAdditionalStreamsInfo) return parser.Unsupported("additional header streams");
    if (id == kIdMainStreamsInfo) {
      if (!parser.StreamsInfo(c, streams_)) return false;
      id = c.Number();
    }
    if (id == kIdFilesInfo) {
      if (!FilesInfo(c, parser)) return false;
      id = c.Number();
    } else if (!streams_.subs.empty()) {
      return parser.Damaged();
    }
    return c.ok() && id == kIdEnd ? true : parser.Damaged();
  }

  bool FilesInfo(Cursor& c, HeaderParser& parser) {
    const std::uint64_t count = c.Number();
    if (!c.ok()) return parser.Damaged();
    if (count > kMaxFiles) return parser.TooManyFiles();
    files_.resize(count);
    std::optional<std::span<const std::uint8_t>> empty_stream;
    std::optional<std::span<const std::uint8_t>> empty_file;
    std::optional<std::span<const std::uint8_t>> anti;
    std::optional<std::span<const std::uint8_t>> attributes;
    std::optional<std::span<const std::uint8_t>> names;
    std::size_t names_at = 0;
    for (;;) {
      const std::uint64_t type = c.Number();
      if (!c.ok()) return parser.Damaged();
      if (type == kIdEnd) break;
      const std::span<const std::uint8_t> data = c.Take(c.Number());
      if (!c.ok()) return parser.Damaged();
      if (type == kIdEmptyStream) empty_stream = data;
      if (type == kIdEmptyFile) empty_file = data;
      if (type == kIdAnti) anti = data;
      if (type == kIdWinAttributes) attributes = data;
      if (type == kIdName) {
        names = data;
        names_at = c.At() - data.size();
      }
    }

    // Bit vectors: one bit a file, or one an empty-stream file.
    const auto too_short = [](const std::optional<std::span<const std::uint8_t>>& bits,
                              std::size_t items) { return bits && bits->size() < (items + 7) / 8; };
    if (too_short(empty_stream, count)) return parser.Damaged();
    std::size_t empties = 0;
    for (std::size_t i = 0; i < count; ++i) {
      files_[i].has_stream = !empty_stream || !Bit(*empty_stream, i);
      if (!files_[i].has_stream) ++empties;
    }
    if (too_short(empty_file, empties) || too_short(anti, empties)) return parser.Damaged();
    // A file without data that is not an empty file is a folder; an anti
    // item marks a deletion and holds nothing either.
    std::size_t empty = 0;
    for (File& file : files_) {
      if (file.has_stream) continue;
      const bool is_file = empty_file && Bit(*empty_file, empty);
      const bool is_anti = anti && Bit(*anti, empty);
      file.regular = is_file && !is_anti;
      ++empty;
    }

    if (names) {
      if (names->empty()) return parser.Damaged();
      if ((*names)[0] != 0) return parser.Unsupported("names kept outside the header");
      std::size_t at = 1;
      for (File& file : files_) {
        file.name_at = names_at + at;
        std::size_t units = 0;
        while (at + 1 < names->size() && ((*names)[at] | (*names)[at + 1]) != 0) {
          at += 2;
          ++units;
        }
        if (at + 1 >= names->size()) return parser.Damaged();
        at += 2;
        file.name_units = units;
      }
    }

    if (attributes) {
      Cursor a(*attributes);
      const bool all = a.Byte() != 0;
      const std::span<const std::uint8_t> defined =
          all ? std::span<const std::uint8_t>() : a.Take((count + 7) / 8);
      if (a.Byte() != 0)
        return a.ok() ? parser.Unsupported("attributes kept outside the header") : parser.Damaged();
      for (std::size_t i = 0; i < count && a.ok(); ++i) {
        if (!all && !Bit(defined, i)) continue;
        const std::uint32_t value = a.Le32();
        const std::uint32_t unix_type = value >> 16 & kUnixTypeMask;
        if ((value & kAttributeDirectory) != 0 || ((value & kAttributeUnixExtension) != 0 &&
                                                   unix_type != 0 && unix_type != kUnixRegular)) {
          files_[i].regular = false;
        }
      }
      if (!a.ok()) return parser.Damaged();
    }

    // The files with data take the folders' substreams in order.
    std::size_t sub = 0;
    for (File& file : files_) {
      if (!file.has_stream) continue;
      if (sub == streams_.subs.size()) return parser.Damaged();
      file.sub = sub++;
    }
    if (sub != streams_.subs.size()) return parser.Damaged();
    return true;
  }

  SourceBytes& source_;
  std::vector<std::uint8_t> header_;
  Streams streams_;
  std::vector<File> files_;
  bool failed_ = false;
  bool started_ = false;
  std::size_t current_ = 0;
  std::string error_;
  bool unsupported_ = false;

  // The current member.
  std::string name_;
  std::uint64_t delivered_ = 0;
  std::uint32_t crc_ = 0;
  bool member_failed_ = false;

  // The folder being unpacked, and how far.
  std::unique_ptr<FolderDecoder> decoder_;
  std::size_t decoder_folder_ = 0;
  std::uint64_t decoder_at_ = 0;
  std::vector<std::uint8_t> skip_;
  const std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();
};

}  // namespace

std::unique_ptr<ArchiveMembers> OpenSevenZip(SourceBytes& source) {
  std::array<std::uint8_t, kSignature.size()> signature{};
  if (source.Size() < signature.size() || !source.ReadAt(0, signature) || signature != kSignature) {
    return nullptr;
  }
  return std::make_unique<SevenZipArchive>(source);
}

}  // namespace quentaro::containers
