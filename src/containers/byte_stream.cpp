// The stretch of a source and the decompressing streams over ISA-L (deflate),
// liblzma and libbz2. Each decompressor pulls its input in chunks from the stream
// beneath and unpacks straight into the caller's buffer, so nothing is
// unpacked before it is asked for and no whole image is ever held.
#include "containers/byte_stream.h"

#include <bzlib.h>
#include <dlfcn.h>
#include <isa-l/igzip_lib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "containers/limits.h"

namespace quentaro::containers {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

// liblzma may use at most this much memory for one stream's dictionary and
// state (xz -9 takes 65 MiB): a file made for a larger dictionary is
// refused, not decoded.
constexpr std::uint64_t kLzmaMemoryBytes = kMaxLzmaMemoryBytes;

// The libraries count in unsigned int; a larger caller buffer is filled in
// parts.
unsigned int ClampToUint(std::size_t n) {
  return static_cast<unsigned int>(std::min<std::size_t>(n, UINT_MAX));
}

class SourceStretch final : public ByteStream {
 public:
  SourceStretch(SourceBytes& source, std::uint64_t offset, std::uint64_t size)
      : source_(source), offset_(offset), left_(size) {}

  std::int64_t Read(std::span<std::uint8_t> out) override {
    if (failed_) return -1;
    if (left_ == 0 || out.empty()) return 0;
    const std::uint64_t have =
        offset_ < source_.Size() ? source_.Size() - offset_ : std::uint64_t{0};
    std::uint64_t n = std::min<std::uint64_t>(out.size(), left_);
    // A stretch that reaches past the source gives what is there, then
    // fails where the source ends.
    if (have == 0) return Fail("truncated");
    n = std::min(n, have);
    if (!source_.ReadAt(offset_, out.first(static_cast<std::size_t>(n)))) {
      return Fail("read error");
    }
    offset_ += n;
    left_ -= n;
    return static_cast<std::int64_t>(n);
  }

  std::string Error() const override { return error_; }

 private:
  std::int64_t Fail(const char* why) {
    failed_ = true;
    error_ = why;
    return -1;
  }

  SourceBytes& source_;
  std::uint64_t offset_;
  std::uint64_t left_;
  bool failed_ = false;
  std::string error_;
};

// The compressed bytes beneath a decompressor, held one chunk at a time.
// The last few bytes already used stay in front of the chunk, so that a
// decoder that read ahead (ISA-L keeps up to 8 bytes in its bit buffer) can
// give back what lies past its stream's end.
class Input {
 public:
  static constexpr std::size_t kKeepBytes = 16;

  // The chunk is not cleared first: only what is read into it is ever
  // looked at, and a small input touches only the pages it fills.
  explicit Input(std::unique_ptr<ByteStream> in)
      : in_(std::move(in)), chunk_(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferBytes)) {}

  enum class Fill { kMore, kEnd, kFailed };

  // Reads the next chunk once the current one is used up.
  Fill Refill() {
    if (pos_ < end_) return Fill::kMore;
    if (ended_) return Fill::kEnd;
    if (failed_) return Fill::kFailed;
    return ReadMore() ? Fill::kMore : ended_ ? Fill::kEnd : Fill::kFailed;
  }

  // Makes at least n (at most kKeepBytes) bytes available where the input
  // holds them; false when it ends or fails first (Ended(), Failed()).
  bool Peek(std::size_t n) {
    while (Available() < n) {
      if (ended_ || failed_ || !ReadMore()) return false;
    }
    return true;
  }

  // Takes back the last n bytes used (n at most kKeepBytes).
  void GiveBack(std::size_t n) { pos_ -= std::min(n, pos_); }

  // One byte, for the headers and trailers read field by field: -1 at the
  // end of the input, -2 when reading it failed.
  int Byte() {
    switch (Refill()) {
      case Fill::kMore:
        return chunk_[pos_++];
      case Fill::kEnd:
        return -1;
      case Fill::kFailed:
        return -2;
    }
    return -2;
  }

  // The bytes not yet given to the library; Consume() takes back how many
  // it used.
  std::uint8_t* Data() { return chunk_.get() + pos_; }
  std::size_t Available() const { return end_ - pos_; }
  void Consume(std::size_t n) { pos_ += n; }
  bool Ended() const { return ended_ && pos_ == end_; }
  bool Failed() const { return failed_; }
  const std::string& Error() const { return error_; }

 private:
  // Moves what is left of the chunk, and the few bytes used before it, to
  // its front, and reads more after them; false at the end or on a failure.
  bool ReadMore() {
    const std::size_t keep = std::min(pos_, kKeepBytes);
    std::memmove(chunk_.get(), chunk_.get() + pos_ - keep, end_ - pos_ + keep);
    end_ -= pos_ - keep;
    pos_ = keep;
    const std::int64_t n = in_->Read(std::span(chunk_.get() + end_, kBufferBytes - end_));
    if (n < 0) {
      failed_ = true;
      error_ = in_->Error();
      if (error_.empty()) error_ = "read error";
      return false;
    }
    if (n == 0) {
      ended_ = true;
      return false;
    }
    end_ += static_cast<std::size_t>(n);
    return true;
  }

  static constexpr std::size_t kBufferBytes = kChunkBytes + 2 * kKeepBytes;

  std::unique_ptr<ByteStream> in_;
  std::unique_ptr<std::uint8_t[]> chunk_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  std::string error_;
};

// What the decompressors share: the input, the sticky end and failure.
class Decoder : public ByteStream {
 public:
  explicit Decoder(std::unique_ptr<ByteStream> in) : input_(std::move(in)) {}

  std::int64_t Read(std::span<std::uint8_t> out) override {
    if (failed_) return -1;
    if (done_ || out.empty()) return 0;
    std::size_t produced = 0;
    while (produced < out.size() && !done_ && !failed_) {
      produced += Unpack(out.subspan(produced));
    }
    if (failed_) return -1;
    return static_cast<std::int64_t>(produced);
  }

  std::string Error() const override { return error_; }

 protected:
  // Some bytes into out (maybe none while a header or trailer is read);
  // sets done_ at the sound end or calls Fail().
  virtual std::size_t Unpack(std::span<std::uint8_t> out) = 0;

  std::size_t Fail(std::string why) {
    failed_ = true;
    error_ = std::move(why);
    return 0;
  }
  // The input could not be had: the stream beneath failed, or it ended
  // before this stream did.
  std::size_t FailInput(Input::Fill fill) {
    return Fail(fill == Input::Fill::kFailed ? input_.Error() : "truncated");
  }
  std::size_t FailInputByte(int byte) {
    return FailInput(byte == -2 ? Input::Fill::kFailed : Input::Fill::kEnd);
  }

  Input input_;
  bool done_ = false;
  bool failed_ = false;
  std::string error_;
};

// ISA-L's inflater, opened the first time a deflate stream is read rather
// than mapped at every start: a program that links this library in and
// reads an xz, bzip2 or sector container never loads it (loading it was
// 0.15 ms of every start of quentaro-label). error says why it could not
// be had.
struct IsalInflater {
  decltype(&isal_inflate_init) init = nullptr;
  decltype(&isal_inflate) inflate = nullptr;
  std::string error;
};

const IsalInflater& Isal() {
  static const IsalInflater kIsal = [] {
    IsalInflater found;
    constexpr const char* kLibrary = "libisal.so.2";
    if (void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL)) {
      found.init =
          reinterpret_cast<decltype(&isal_inflate_init)>(::dlsym(library, "isal_inflate_init"));
      found.inflate = reinterpret_cast<decltype(&isal_inflate)>(::dlsym(library, "isal_inflate"));
    }
    if (found.init == nullptr || found.inflate == nullptr) {
      const char* why = ::dlerror();
      found.error = std::string("cannot load ") + kLibrary + " to inflate it" +
                    (why != nullptr ? std::string(": ") + why : std::string());
    }
    return found;
  }();
  return kIsal;
}

// Raw deflate through ISA-L's inflater, shared by the gzip member and the
// zip member: it unpacks several times faster than zlib, most of all the
// long runs of one byte that fill an empty diskette's data area. Where
// Isal() could not be had, the streams below fail before they use it.
class Inflater {
 public:
  enum class Check { kNone, kCrc32 };

  explicit Inflater(Check check) : check_(check) { Reset(); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  void Reset() {
    if (Isal().init == nullptr) return;
    Isal().init(&s_);
    // ISAL_GZIP_NO_HDR: raw deflate whose CRC-32 ISA-L keeps as it goes;
    // the header and trailer are read here.
    s_.crc_flag = check_ == Check::kCrc32 ? ISAL_GZIP_NO_HDR : ISAL_DEFLATE;
  }

  // The CRC-32 of what was unpacked, once the stream has ended.
  std::uint32_t Crc() const { return s_.crc; }

  enum class Result { kMore, kEnd, kStuck, kDamaged };

  // Inflates from input into out; produced says how many bytes were put
  // there. kStuck: nothing more can be done without more input.
  Result Step(Input& input, std::span<std::uint8_t> out, std::size_t& produced) {
    s_.next_in = input.Data();
    s_.avail_in = ClampToUint(input.Available());
    s_.next_out = out.data();
    s_.avail_out = ClampToUint(out.size());
    const unsigned int in_before = s_.avail_in;
    const unsigned int out_before = s_.avail_out;
    const int r = Isal().inflate(&s_);
    input.Consume(in_before - s_.avail_in);
    produced = out_before - s_.avail_out;
    if (r < 0 || r == ISAL_NEED_DICT) return Result::kDamaged;  // no dictionary in these forms
    if (s_.block_state == ISAL_BLOCK_FINISH) {
      // What ISA-L read past the final block is still in its bit buffer:
      // whole bytes of it belong to what follows the stream.
      input.GiveBack(static_cast<std::size_t>(s_.read_in_length / 8));
      return Result::kEnd;
    }
    if (produced > 0 || s_.avail_in < in_before) return Result::kMore;
    // With input and room both there and nothing done, the data is at
    // fault: never a reason to loop.
    return in_before > 0 ? Result::kDamaged : Result::kStuck;
  }

 private:
  Check check_;
  inflate_state s_{};
};

// The inflate loop both deflate forms run: more input is read as the
// library uses it up; the end of the input before the final block is a
// stream cut short.
class DeflateBody {
 public:
  enum class Outcome { kProgress, kEnd, kTruncated, kInputFailed, kDamaged };

  static Outcome Run(Inflater& inflater, Input& input, std::span<std::uint8_t> out,
                     std::size_t& produced) {
    produced = 0;
    const Input::Fill fill = input.Refill();
    if (fill == Input::Fill::kFailed) return Outcome::kInputFailed;
    switch (inflater.Step(input, out, produced)) {
      case Inflater::Result::kMore:
        return Outcome::kProgress;
      case Inflater::Result::kEnd:
        return Outcome::kEnd;
      case Inflater::Result::kStuck:
        // zlib wants input and there is none left.
        if (fill == Input::Fill::kEnd) return Outcome::kTruncated;
        return Outcome::kProgress;
      case Inflater::Result::kDamaged:
        return Outcome::kDamaged;
    }
    return Outcome::kDamaged;
  }
};

// RFC 1951 alone, as a zip member stores it: its final block must end
// exactly where the member's bytes do.
class RawDeflateStream final : public Decoder {
 public:
  explicit RawDeflateStream(std::unique_ptr<ByteStream> in) : Decoder(std::move(in)) {
    if (!Isal().error.empty()) Fail(Isal().error);
  }

 protected:
  std::size_t Unpack(std::span<std::uint8_t> out) override {
    std::size_t produced = 0;
    switch (DeflateBody::Run(inflater_, input_, out, produced)) {
      case DeflateBody::Outcome::kProgress:
        return produced;
      case DeflateBody::Outcome::kEnd: {
        const Input::Fill fill = input_.Refill();
        if (fill == Input::Fill::kFailed) return FailInput(fill);
        if (fill == Input::Fill::kMore) return Fail("data after the end of the compressed stream");
        done_ = true;
        return produced;
      }
      case DeflateBody::Outcome::kTruncated:
        return Fail("truncated");
      case DeflateBody::Outcome::kInputFailed:
        return FailInput(Input::Fill::kFailed);
      case DeflateBody::Outcome::kDamaged:
        return Fail("damaged compressed data");
    }
    return Fail("damaged compressed data");
  }

 private:
  Inflater inflater_{Inflater::Check::kNone};
};

// RFC 1952: members one after another, each a header, deflate data, and
// CRC-32 and size. What follows the last member is ignored, as gzip itself
// ignores it (zero padding, or any other bytes that do not begin a member);
// a member that begins is read to its sound end.
class GzipStream final : public Decoder {
 public:
  explicit GzipStream(std::unique_ptr<ByteStream> in) : Decoder(std::move(in)) {
    if (!Isal().error.empty()) Fail(Isal().error);
  }

 protected:
  std::size_t Unpack(std::span<std::uint8_t> out) override {
    switch (state_) {
      case State::kFirstHeader:
      case State::kHeader:
        return ReadHeader();
      case State::kBody:
        return ReadBody(out);
      case State::kTrailer:
        return ReadTrailer();
    }
    return Fail("damaged gzip data");
  }

 private:
  enum class State { kFirstHeader, kHeader, kBody, kTrailer };

  static constexpr int kFlagHeaderCrc = 0x02;
  static constexpr int kFlagExtra = 0x04;
  static constexpr int kFlagName = 0x08;
  static constexpr int kFlagComment = 0x10;
  static constexpr int kFlagsReserved = 0xE0;

  // The next header byte, counted into the header's CRC; -1/-2 as
  // Input::Byte().
  int HeaderByte() {
    const int b = input_.Byte();
    if (b >= 0) {
      const Bytef byte = static_cast<Bytef>(b);
      header_crc_ = crc32(header_crc_, &byte, 1);
    }
    return b;
  }

  std::size_t ReadHeader() {
    const bool first = state_ == State::kFirstHeader;
    header_crc_ = crc32(0, nullptr, 0);
    const int id1 = HeaderByte();
    if (id1 == -2) return FailInputByte(id1);
    if (!first && id1 == -1) {
      done_ = true;
      return 0;
    }
    const int id2 = id1 == 0x1F ? HeaderByte() : -1;
    if (id2 == -2) return FailInputByte(id2);
    if (id1 != 0x1F || id2 != 0x8B) {
      if (first) return Fail("not gzip data");
      done_ = true;  // trailing padding or other bytes after the last member
      return 0;
    }
    std::array<int, 8> fixed{};  // CM, FLG, MTIME (4), XFL, OS
    for (int& b : fixed) {
      b = HeaderByte();
      if (b < 0) return FailInputByte(b);
    }
    if (fixed[0] != 8) return Fail("unknown gzip compression method");
    const int flags = fixed[1];
    if ((flags & kFlagsReserved) != 0) return Fail("damaged gzip header");
    if ((flags & kFlagExtra) != 0) {
      const int lo = HeaderByte();
      const int hi = lo < 0 ? lo : HeaderByte();
      if (hi < 0) return FailInputByte(hi);
      for (int left = lo | (hi << 8); left > 0; --left) {
        const int b = HeaderByte();
        if (b < 0) return FailInputByte(b);
      }
    }
    for (const int field : {kFlagName, kFlagComment}) {
      if ((flags & field) == 0) continue;
      for (;;) {  // zero-terminated; bounded by the input itself
        const int b = HeaderByte();
        if (b < 0) return FailInputByte(b);
        if (b == 0) break;
      }
    }
    if ((flags & kFlagHeaderCrc) != 0) {
      const std::uint32_t expected = header_crc_ & 0xFFFF;
      const int lo = input_.Byte();
      const int hi = lo < 0 ? lo : input_.Byte();
      if (hi < 0) return FailInputByte(hi);
      if (static_cast<std::uint32_t>(lo | (hi << 8)) != expected)
        return Fail("gzip header CRC error");
    }
    inflater_.Reset();
    size_ = 0;
    state_ = State::kBody;
    return 0;
  }

  std::size_t ReadBody(std::span<std::uint8_t> out) {
    std::size_t produced = 0;
    const DeflateBody::Outcome outcome = DeflateBody::Run(inflater_, input_, out, produced);
    size_ += produced;
    switch (outcome) {
      case DeflateBody::Outcome::kProgress:
        return produced;
      case DeflateBody::Outcome::kEnd:
        state_ = State::kTrailer;
        return produced;
      case DeflateBody::Outcome::kTruncated:
        return Fail("truncated");
      case DeflateBody::Outcome::kInputFailed:
        return FailInput(Input::Fill::kFailed);
      case DeflateBody::Outcome::kDamaged:
        return Fail("damaged compressed data");
    }
    return Fail("damaged compressed data");
  }

  std::size_t ReadTrailer() {
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    for (int i = 0; i < 8; ++i) {
      const int b = input_.Byte();
      if (b < 0) return FailInputByte(b);
      std::uint32_t& field = i < 4 ? crc : size;
      field |= static_cast<std::uint32_t>(b) << (8 * (i % 4));
    }
    if (crc != inflater_.Crc()) return Fail("CRC error");
    // ISIZE is the size modulo 2^32.
    if (size != static_cast<std::uint32_t>(size_)) return Fail("size error");
    state_ = State::kHeader;
    return 0;
  }

  Inflater inflater_{Inflater::Check::kCrc32};
  State state_ = State::kFirstHeader;
  uLong header_crc_ = 0;
  std::uint64_t size_ = 0;
};

// xz (streams one after another, with their padding) and the older .lzma
// form, both through liblzma, which checks what each form records.
class LzmaStream final : public Decoder {
 public:
  LzmaStream(Compression form, std::unique_ptr<ByteStream> in)
      : Decoder(std::move(in)), form_(form) {
    const lzma_ret r = form == Compression::kXz
                           ? lzma_stream_decoder(&z_, kLzmaMemoryBytes, LZMA_CONCATENATED)
                           : lzma_alone_decoder(&z_, kLzmaMemoryBytes);
    if (r != LZMA_OK) Fail("out of memory");
  }
  ~LzmaStream() override { lzma_end(&z_); }
  LzmaStream(const LzmaStream&) = delete;
  LzmaStream& operator=(const LzmaStream&) = delete;

 protected:
  std::size_t Unpack(std::span<std::uint8_t> out) override {
    const Input::Fill fill = input_.Refill();
    if (fill == Input::Fill::kFailed) return FailInput(fill);
    z_.next_in = input_.Data();
    z_.avail_in = input_.Available();
    z_.next_out = out.data();
    z_.avail_out = out.size();
    // Only once the input has ended may liblzma see the end of the last
    // stream; until then another may follow.
    const lzma_ret r = lzma_code(&z_, fill == Input::Fill::kEnd ? LZMA_FINISH : LZMA_RUN);
    input_.Consume(input_.Available() - z_.avail_in);
    const std::size_t produced = out.size() - z_.avail_out;
    switch (r) {
      case LZMA_OK:
        return produced;
      case LZMA_STREAM_END:
        // The .lzma form ends at its recorded size or end marker; bytes
        // after it are not part of it.
        done_ = true;
        return produced;
      case LZMA_BUF_ERROR:
        return Fail("truncated");
      case LZMA_MEMLIMIT_ERROR:
        return Fail("needs more than " + std::to_string(kLzmaMemoryBytes >> 20) +
                    " MiB of memory to unpack");
      case LZMA_MEM_ERROR:
        return Fail("out of memory");
      case LZMA_FORMAT_ERROR:
        return Fail(form_ == Compression::kXz ? "not xz data" : "not lzma data");
      case LZMA_OPTIONS_ERROR:
        return Fail("unsupported compression options");
      case LZMA_DATA_ERROR:
        return Fail("damaged compressed data or CRC error");
      default:
        return Fail("damaged compressed data");
    }
  }

 private:
  Compression form_;
  lzma_stream z_ = LZMA_STREAM_INIT;
};

// bzip2: streams one after another, as bzip2 reads them; after the last,
// bytes that do not begin another stream are ignored, as bzip2 ignores
// them.
class Bzip2Stream final : public Decoder {
 public:
  explicit Bzip2Stream(std::unique_ptr<ByteStream> in) : Decoder(std::move(in)) {}
  ~Bzip2Stream() override { End(); }
  Bzip2Stream(const Bzip2Stream&) = delete;
  Bzip2Stream& operator=(const Bzip2Stream&) = delete;

 protected:
  std::size_t Unpack(std::span<std::uint8_t> out) override {
    if (!open_) return StartStream();
    const Input::Fill fill = input_.Refill();
    if (fill == Input::Fill::kFailed) return FailInput(fill);
    z_.next_in = reinterpret_cast<char*>(input_.Data());
    z_.avail_in = ClampToUint(input_.Available());
    z_.next_out = reinterpret_cast<char*>(out.data());
    z_.avail_out = ClampToUint(out.size());
    const unsigned int in_before = z_.avail_in;
    const int r = BZ2_bzDecompress(&z_);
    input_.Consume(in_before - z_.avail_in);
    const std::size_t produced = ClampToUint(out.size()) - z_.avail_out;
    switch (r) {
      case BZ_OK:
        if (produced == 0 && fill == Input::Fill::kEnd) return Fail("truncated");
        // With input and room both there, libbz2 always takes or gives some.
        if (produced == 0 && in_before == z_.avail_in) return Fail("damaged compressed data");
        return produced;
      case BZ_STREAM_END:
        End();
        return produced;
      case BZ_DATA_ERROR:
        return Fail("damaged compressed data or CRC error");
      case BZ_DATA_ERROR_MAGIC:
        return Fail("not bzip2 data");
      case BZ_MEM_ERROR:
        return Fail("out of memory");
      default:
        return Fail("damaged compressed data");
    }
  }

 private:
  // The next stream begins here if the input holds "BZh": the first must,
  // later ones may.
  std::size_t StartStream() {
    const bool whole = input_.Peek(kMagic.size());
    if (input_.Failed()) return FailInput(Input::Fill::kFailed);
    const bool starts = whole && std::memcmp(input_.Data(), kMagic.data(), 3) == 0 &&
                        input_.Data()[3] >= '1' && input_.Data()[3] <= '9';
    if (!starts) {
      if (streams_ == 0) return Fail("not bzip2 data");
      done_ = true;
      return 0;
    }
    if (BZ2_bzDecompressInit(&z_, 0, 0) != BZ_OK) return Fail("out of memory");
    open_ = true;
    ++streams_;
    return 0;
  }

  static constexpr std::string_view kMagic = "BZh1";  // and a block size digit 1 to 9

  void End() {
    if (open_) BZ2_bzDecompressEnd(&z_);
    open_ = false;
  }

  bz_stream z_{};
  bool open_ = false;
  int streams_ = 0;
};

}  // namespace

std::unique_ptr<ByteStream> SourceStream(SourceBytes& source, std::uint64_t offset,
                                         std::uint64_t size) {
  return std::make_unique<SourceStretch>(source, offset, size);
}

std::unique_ptr<ByteStream> Decompress(Compression form, std::unique_ptr<ByteStream> in) {
  switch (form) {
    case Compression::kGzip:
      return std::make_unique<GzipStream>(std::move(in));
    case Compression::kDeflate:
      return std::make_unique<RawDeflateStream>(std::move(in));
    case Compression::kXz:
    case Compression::kLzma:
      return std::make_unique<LzmaStream>(form, std::move(in));
    case Compression::kBzip2:
      return std::make_unique<Bzip2Stream>(std::move(in));
  }
  return nullptr;
}

}  // namespace quentaro::containers
