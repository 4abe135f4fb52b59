#include "containers/libarchive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <new>
#include <optional>
#include <utility>

#include "containers/libarchive_memory.h"
#include "dos/printable_text.h"

namespace quentaro::containers {

namespace {

// What libarchive is handed at a time. A solid 7z folder of zeros unpacks
// hundreds of megabytes from one such piece, and the deadline is looked at
// between pieces.
constexpr std::size_t kChunkBytes = 64 * 1024;

// A compressed tar is unpacked from start to end to walk it (its stream's
// check comes at the end), passed-over members included: this bounds that
// walk, so a few kilobytes that unpack without end cannot keep the reader
// busy.
constexpr std::uint64_t kMaxUnpackedBytes = 16 * kMaxImageBytes;
constexpr const char* kMaxUnpackedText = "1 GiB";

// The end of a tar archive is a block of zeros, which libarchive takes for
// an empty tar: a file that starts with one (a blank diskette's bytes, say)
// is no archive.
constexpr std::size_t kTarBlockBytes = 512;

bool StartsWithZeroBlock(std::span<const std::uint8_t> head) {
  return head.size() >= kTarBlockBytes && std::all_of(head.begin(), head.begin() + kTarBlockBytes,
                                                      [](std::uint8_t b) { return b == 0; });
}

std::string MiB(std::uint64_t bytes) {
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

std::string DurationText(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// The 7z codecs 7-Zip may write that libarchive does not decode.
// clang-format off
struct CodecName {
  unsigned long id;
  const char* name;
};
constexpr CodecName kSevenZipCodecs[] = {
    {0x040109,   "Deflate64"},
    {0x04f71101, "Zstandard"},
    {0x04f71102, "Brotli"},
    {0x04f71104, "LZ4"},
    {0x04f71105, "LZ5"},
    {0x04f71106, "Lizard"},
    {0x0a,       "ARM64 filter"},
    {0x0b,       "RISC-V filter"},
};
// clang-format on

// The method libarchive's message says it does not decode, by its name:
// "Unsupported ZIP compression method (9: deflation-64-bit)", "Unknown
// codec ID: 40109".
std::optional<std::string> MethodNamed(const char* text) {
  if (text == nullptr) return std::nullopt;
  unsigned method = 0;
  if (std::sscanf(text, "Unsupported ZIP compression method (%u:", &method) == 1 &&
      method <= 0xffff) {
    return ZipMethodText(static_cast<std::uint16_t>(method));
  }
  unsigned long codec = 0;
  if (std::sscanf(text, "Unknown codec ID: %lx", &codec) == 1) {
    for (const CodecName& c : kSevenZipCodecs) {
      if (c.id == codec) return std::string(c.name);
    }
    char hex[32];
    std::snprintf(hex, sizeof hex, "codec %lX", codec);
    return std::string(hex);
  }
  return std::nullopt;
}

class LibarchiveMembers final : public ArchiveMembers {
 public:
  // A seekable source, read by offset.
  LibarchiveMembers(SourceBytes& source, Deadline deadline)
      : source_(&source), deadline_(deadline), archive_(archive_read_new()) {}
  // An unpacked stream, read in order.
  LibarchiveMembers(UnpackedStream&& stream, std::string form, Deadline deadline)
      : stream_(std::move(stream)),
        form_(std::move(form)),
        deadline_(deadline),
        archive_(archive_read_new()) {}
  ~LibarchiveMembers() override {
    if (archive_ != nullptr) archive_read_free(archive_);
  }
  LibarchiveMembers(const LibarchiveMembers&) = delete;
  LibarchiveMembers& operator=(const LibarchiveMembers&) = delete;

  // Opens the archive with only formats on; false, and why in error, when
  // libarchive takes the bytes for none of them.
  bool Open(LibarchiveFormats formats, std::string& error) {
    if (archive_ == nullptr) throw std::bad_alloc();
    ForgetMemoryRefusal();
    if (stream_) {
      archive_read_support_format_tar(archive_);
    } else if (formats == LibarchiveFormats::kZip) {
      archive_read_support_format_zip(archive_);
    } else {
      archive_read_support_format_7zip(archive_);
      archive_read_support_format_tar(archive_);
    }
    archive_read_set_callback_data(archive_, this);
    archive_read_set_read_callback(archive_, &LibarchiveMembers::ReadCallback);
    if (source_ != nullptr) {
      archive_read_set_seek_callback(archive_, &LibarchiveMembers::SeekCallback);
      archive_read_set_skip_callback(archive_, &LibarchiveMembers::SkipCallback);
    }
    if (archive_read_open1(archive_) != ARCHIVE_OK) {
      error = Error();
      return false;
    }
    // The first header names the format, which Form() tells before it.
    first_ = archive_read_next_header(archive_, &first_entry_);
    return true;
  }

  std::string Form() const override {
    if (stream_) return form_;
    switch (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) {
      case ARCHIVE_FORMAT_ZIP:
        return "zip archive";
      case ARCHIVE_FORMAT_7ZIP:
        return "7z archive";
      case ARCHIVE_FORMAT_TAR:
        return "tar archive";
      default:
        return "archive";
    }
  }

  bool IsLoneFile() const override { return false; }

  Step Next(MemberHeader& header) override {
    if (failed_) return Step::kFailed;
    if (ended_) return Step::kEnd;
    StartUnreadMember();
    if (failed_) return Step::kFailed;
    struct archive_entry* entry = first_entry_;
    const int r =
        first_ ? *std::exchange(first_, std::nullopt) : archive_read_next_header(archive_, &entry);
    if (r == ARCHIVE_EOF) return End();
    // ARCHIVE_RETRY, a tar header whose checksum is wrong, is damage too.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      // A 7z archive whose listing is encrypted opens, and says so at its
      // first header.
      if (members_ == 0 && archive_read_has_encrypted_entries(archive_) > 0) {
        feed_error_ = kListingEncrypted;
      }
      return Fail();
    }
    ++members_;
    const char* name = archive_entry_pathname(entry);
    header.name = name != nullptr ? name : "";
    // A hard link in a tar names another member and holds nothing itself.
    header.regular =
        archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr;
    header.encrypted = archive_entry_is_encrypted(entry) != 0;
    header.size.reset();
    size_ = 0;
    if (archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) >= 0) {
      size_ = static_cast<std::uint64_t>(archive_entry_size(entry));
      header.size = size_;
    }
    sparse_ = archive_entry_sparse_count(entry) > 0;
    unread_data_ = header.regular && !header.encrypted && size_ > 0;
    delivered_ = 0;
    block_ = {};
    block_offset_ = 0;
    member_ended_ = false;
    member_failed_ = false;
    member_error_.clear();
    return Step::kMember;
  }

  std::int64_t Read(std::span<std::uint8_t> out) override {
    if (failed_ || member_failed_) return -1;
    std::size_t done = 0;
    while (done < out.size()) {
      if (block_.empty() && !member_ended_ && !NextBlock()) return -1;
      std::span<std::uint8_t> room = out.subspan(done);
      if (block_.empty()) {
        // A sparse member's last hole: libarchive gives no block for it.
        const std::uint64_t hole = sparse_ && delivered_ < size_ ? size_ - delivered_ : 0;
        if (hole == 0) break;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), hole));
        std::fill_n(room.begin(), n, std::uint8_t{0});
        done += n;
        delivered_ += n;
        continue;
      }
      if (delivered_ < block_offset_) {
        // A sparse member's hole before the block.
        const auto n = static_cast<std::size_t>(
            std::min<std::uint64_t>(room.size(), block_offset_ - delivered_));
        std::fill_n(room.begin(), n, std::uint8_t{0});
        done += n;
        delivered_ += n;
        continue;
      }
      const std::size_t n = std::min(room.size(), block_.size());
      std::copy_n(block_.begin(), n, room.begin());
      block_ = block_.subspan(n);
      done += n;
      delivered_ += n;
      block_offset_ += n;
    }
    return static_cast<std::int64_t>(done);
  }

  std::string Error() const override {
    if (!feed_error_.empty()) return feed_error_;
    if (const MemoryRefusal refusal = LastMemoryRefusal(); refusal.asked != 0) {
      return "it needs " + MiB(refusal.asked) + " of memory to unpack, more than " +
             MiB(refusal.limit);
    }
    if (const std::optional<std::string> method = UnsupportedMethod()) {
      return "unsupported method " + *method;
    }
    if (member_failed_ && !member_error_.empty()) return member_error_;
    const char* text = archive_error_string(archive_);
    return dos::PrintableText(text != nullptr ? text : "unknown error");
  }

  bool Unsupported() const override {
    return feed_error_.empty() && LastMemoryRefusal().asked == 0 && UnsupportedMethod();
  }
  bool Limited() const override {
    return limited_ || (feed_error_.empty() && LastMemoryRefusal().asked != 0);
  }
  void SetDeadline(Deadline deadline) override { deadline_ = deadline; }

 private:
  std::optional<std::string> UnsupportedMethod() const {
    return MethodNamed(archive_error_string(archive_));
  }

  // libarchive 3.6 passes over a 7z member never read from without
  // unpacking it, and then fails to reach the next one in the same folder
  // when the member's size is a multiple of 64 KiB ("Truncated 7-Zip file
  // body", fixed in 3.7.5): reading its first block before it is passed
  // over takes the path that unpacks it.
  void StartUnreadMember() {
    if (!unread_data_ || delivered_ > 0 || !block_.empty() || member_ended_ || member_failed_ ||
        (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_7ZIP) {
      return;
    }
    NextBlock();
  }

  // The next block of the member's data; false when the member is damaged
  // there, or the whole archive (failed_): a CRC that does not match is the
  // member's, and the next one may still be read.
  bool NextBlock() {
    const void* data = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(archive_, &data, &size, &offset);
    if (r == ARCHIVE_EOF) {
      member_ended_ = true;
      return true;
    }
    // A CRC that does not match comes as a warning, with the last block.
    if (r != ARCHIVE_OK) {
      if (r == ARCHIVE_FATAL) failed_ = true;
      member_failed_ = true;
      return false;
    }
    if (offset < 0 || static_cast<std::uint64_t>(offset) < delivered_) {
      member_error_ = "damaged data: its pieces overlap";
      member_failed_ = true;
      return false;
    }
    block_ = std::span(static_cast<const std::uint8_t*>(data), size);
    block_offset_ = static_cast<std::uint64_t>(offset);
    return true;
  }

  // The end of the archive: a stream is still read to its own end, where
  // its check is.
  Step End() {
    if (stream_) {
      for (;;) {
        const la_ssize_t n = Pull();
        if (n < 0) return Fail();
        if (n == 0) break;
      }
    }
    ended_ = true;
    return Step::kEnd;
  }

  Step Fail() {
    failed_ = true;
    return Step::kFailed;
  }

  bool PastDeadline() {
    if (std::chrono::steady_clock::now() <= deadline_.at) return false;
    feed_error_ = "unpacking it takes longer than " + DurationText(deadline_.given);
    limited_ = true;
    return true;
  }

  // The next piece of the bytes into chunk_: how many, 0 at their end, -1
  // when they cannot be had (feed_error_).
  la_ssize_t Pull() {
    if (PastDeadline()) return -1;
    if (source_ != nullptr) {
      const std::uint64_t left = source_->Size() - position_;
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk_.size()));
      if (n > 0 && !source_->ReadAt(position_, std::span(chunk_).first(n))) {
        feed_error_ = "read error";
        return -1;
      }
      position_ += n;
      return static_cast<la_ssize_t>(n);
    }
    if (head_at_ < stream_->head.size()) {
      const std::size_t n = std::min(chunk_.size(), stream_->head.size() - head_at_);
      std::copy_n(stream_->head.begin() + static_cast<std::ptrdiff_t>(head_at_), n, chunk_.begin());
      head_at_ += n;
      position_ += n;
      return static_cast<la_ssize_t>(n);
    }
    if (stream_->rest == nullptr) return 0;
    streamed_ = true;
    if (position_ >= kMaxUnpackedBytes) {
      feed_error_ = std::string("it unpacks to more than ") + kMaxUnpackedText;
      limited_ = true;
      return -1;
    }
    const std::int64_t n = stream_->rest->Read(chunk_);
    if (n < 0) {
      feed_error_ = stream_->rest->Error();
      return -1;
    }
    position_ += static_cast<std::uint64_t>(n);
    return static_cast<la_ssize_t>(n);
  }

  // No exception may pass through libarchive's frames.
  static la_ssize_t ReadCallback(struct archive*, void* self, const void** buffer) {
    auto* me = static_cast<LibarchiveMembers*>(self);
    *buffer = me->chunk_.data();
    try {
      return me->Pull();
    } catch (const std::bad_alloc&) {
      return -1;
    }
  }

  static la_int64_t SkipCallback(struct archive*, void* self, la_int64_t request) {
    auto* me = static_cast<LibarchiveMembers*>(self);
    if (request <= 0) return 0;
    const std::uint64_t left = me->source_->Size() - me->position_;
    const std::uint64_t n = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(request));
    me->position_ += n;
    return static_cast<la_int64_t>(n);
  }

  static la_int64_t SeekCallback(struct archive*, void* self, la_int64_t offset, int whence) {
    auto* me = static_cast<LibarchiveMembers*>(self);
    const auto size = static_cast<la_int64_t>(me->source_->Size());
    la_int64_t to = offset;
    if (whence == SEEK_CUR) to += static_cast<la_int64_t>(me->position_);
    if (whence == SEEK_END) to += size;
    if (to < 0 || to > size) return ARCHIVE_FATAL;
    me->position_ = static_cast<std::uint64_t>(to);
    return to;
  }

 public:
  // The stream, handed back after an Open that failed; its rest is null
  // where it was read past its head.
  UnpackedStream TakeStream() && {
    if (streamed_) stream_->rest.reset();
    return std::move(*stream_);
  }

 private:
  SourceBytes* source_ = nullptr;
  std::optional<UnpackedStream> stream_;
  std::string form_;
  Deadline deadline_;
  bool limited_ = false;  // feed_error_ is a bound reached
  struct archive* archive_;
  std::optional<int> first_;  // the first header's result, until Next() gives it
  struct archive_entry* first_entry_ = nullptr;

  std::uint64_t position_ = 0;  // in the source, or in the unpacked stream
  std::size_t head_at_ = 0;
  bool streamed_ = false;
  std::array<std::uint8_t, kChunkBytes> chunk_{};
  std::string feed_error_;  // why the bytes beneath could not be had
  bool failed_ = false;
  bool ended_ = false;
  std::size_t members_ = 0;

  // The current member.
  std::uint64_t size_ = 0;
  bool sparse_ = false;
  std::uint64_t delivered_ = 0;
  std::span<const std::uint8_t> block_;  // what is left of libarchive's block
  std::uint64_t block_offset_ = 0;       // where it lies in the member
  bool member_ended_ = false;
  bool member_failed_ = false;
  std::string member_error_;  // why it failed, where libarchive does not say
  bool unread_data_ = false;  // a regular member with data to read
};

}  // namespace

std::unique_ptr<ArchiveMembers> OpenWithLibarchive(SourceBytes& source, LibarchiveFormats formats,
                                                   Deadline deadline, std::string& error) {
  std::array<std::uint8_t, kTarBlockBytes> head{};
  if (formats == LibarchiveFormats::kSevenZipOrTar && source.Size() >= head.size() &&
      source.ReadAt(0, head) && StartsWithZeroBlock(head)) {
    error = "no archive";
    return nullptr;
  }
  auto members = std::make_unique<LibarchiveMembers>(source, deadline);
  if (!members->Open(formats, error)) return nullptr;
  return members;
}

std::unique_ptr<ArchiveMembers> OpenTarInStream(UnpackedStream& unpacked, std::string form,
                                                Deadline deadline) {
  if (unpacked.head.size() < kTarBlockBytes || StartsWithZeroBlock(unpacked.head)) return nullptr;
  auto members =
      std::make_unique<LibarchiveMembers>(std::move(unpacked), std::move(form), deadline);
  std::string ignored;
  if (members->Open(LibarchiveFormats::kSevenZipOrTar, ignored)) return members;
  unpacked = std::move(*members).TakeStream();
  return nullptr;
}

}  // namespace quentaro::containers
