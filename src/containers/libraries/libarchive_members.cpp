// libarchive as a reader of members, for the archives our own readers leave
// to it. Only the forms a diskette is kept in are on: libarchive's other
// readers are left out on purpose, since some start outside programs and
// mtree reads the files a listing names.
#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <new>
#include <utility>

#include "containers/libraries/library_backends.h"
#include "dos/printable_text.h"

namespace quentaro::containers {

namespace {

constexpr std::size_t kChunkBytes = 65536;

class LibarchiveMembers final : public ArchiveMembers {
 public:
  explicit LibarchiveMembers(SourceBytes& source) : source_(source), archive_(archive_read_new()) {}
  ~LibarchiveMembers() override {
    if (archive_ != nullptr) archive_read_free(archive_);
  }
  LibarchiveMembers(const LibarchiveMembers&) = delete;
  LibarchiveMembers& operator=(const LibarchiveMembers&) = delete;

  // Opens the archive and reads its first header, which names its form.
  bool Open(std::string& error) {
    if (archive_ == nullptr) {
      error = "libarchive cannot start";
      return false;
    }
    archive_read_support_filter_gzip(archive_);
    archive_read_support_filter_bzip2(archive_);
    archive_read_support_filter_xz(archive_);
    archive_read_support_filter_lzma(archive_);
    archive_read_support_format_zip(archive_);
    archive_read_support_format_7zip(archive_);
    archive_read_support_format_tar(archive_);
    archive_read_support_format_raw(archive_);
    archive_read_set_callback_data(archive_, this);
    archive_read_set_read_callback(archive_, &LibarchiveMembers::ReadCallback);
    archive_read_set_seek_callback(archive_, &LibarchiveMembers::SeekCallback);
    archive_read_set_skip_callback(archive_, &LibarchiveMembers::SkipCallback);
    if (archive_read_open1(archive_) != ARCHIVE_OK) {
      error = LastError();
      return false;
    }
    first_ = archive_read_next_header(archive_, &entry_);
    if (first_ != ARCHIVE_EOF && first_ < ARCHIVE_WARN) {
      error = LastError();
      return false;
    }
    // A file that no filter unpacked and no format knows is read by the
    // raw format as it is: that is no archive.
    if (IsLoneFile() && archive_filter_code(archive_, 0) == ARCHIVE_FILTER_NONE) {
      error = "no archive";
      return false;
    }
    return true;
  }

  std::string Form() const override {
    const int filter = archive_filter_code(archive_, 0);
    const char* filter_name = archive_filter_name(archive_, 0);
    const std::string compressed = filter != ARCHIVE_FILTER_NONE && filter_name != nullptr
                                       ? std::string(filter_name)
                                       : std::string();
    switch (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) {
      case ARCHIVE_FORMAT_ZIP:
        return "zip archive";
      case ARCHIVE_FORMAT_7ZIP:
        return "7z archive";
      case ARCHIVE_FORMAT_TAR:
        return compressed.empty() ? "tar archive" : "tar archive (" + compressed + ")";
      case ARCHIVE_FORMAT_RAW:
        return compressed + " file";
      default:
        return "archive";
    }
  }

  bool IsLoneFile() const override {
    return (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW;
  }

  Step Next(MemberHeader& header) override {
    try {
      const int r = first_ != kNotYet ? std::exchange(first_, kNotYet)
                                      : archive_read_next_header(archive_, &entry_);
      if (r == ARCHIVE_EOF) return Step::kEnd;
      if (r < ARCHIVE_WARN) {
        error_ = LastError();
        return Step::kFailed;
      }
      const char* name = archive_entry_pathname(entry_);
      header.name = name != nullptr ? name : "";
      // The raw format calls a lone file without a stored name "data".
      if (IsLoneFile() && header.name == "data") header.name.clear();
      header.regular = archive_entry_filetype(entry_) == AE_IFREG;
      header.encrypted = archive_entry_is_encrypted(entry_) != 0;
      header.size.reset();
      if (archive_entry_size_is_set(entry_) && archive_entry_size(entry_) >= 0) {
        header.size = static_cast<std::uint64_t>(archive_entry_size(entry_));
      }
      return Step::kMember;
    } catch (const std::bad_alloc&) {
      error_ = "out of memory";
      return Step::kFailed;
    }
  }

  std::int64_t Read(std::span<std::uint8_t> out) override {
    const la_ssize_t n = archive_read_data(archive_, out.data(), out.size());
    if (n < 0) {
      try {
        error_ = LastError();
      } catch (const std::bad_alloc&) {
      }
      return -1;
    }
    return n;
  }

  std::string Error() const override { return error_; }
  bool Unsupported() const override { return false; }

 private:
  static constexpr int kNotYet = -1000;

  std::string LastError() const {
    const char* text = archive_error_string(archive_);
    return dos::PrintableText(text != nullptr ? text : "unknown error");
  }

  static la_ssize_t ReadCallback(struct archive*, void* self, const void** buffer) {
    auto* me = static_cast<LibarchiveMembers*>(self);
    const std::uint64_t left = me->source_.Size() - me->position_;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunkBytes));
    if (n > 0 && !me->source_.ReadAt(me->position_, std::span(me->chunk_).first(n))) return -1;
    me->position_ += n;
    *buffer = me->chunk_.data();
    return static_cast<la_ssize_t>(n);
  }

  static la_int64_t SkipCallback(struct archive*, void* self, la_int64_t request) {
    auto* me = static_cast<LibarchiveMembers*>(self);
    const std::uint64_t left = me->source_.Size() - me->position_;
    const std::uint64_t n = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(request));
    me->position_ += n;
    return static_cast<la_int64_t>(n);
  }

  static la_int64_t SeekCallback(struct archive*, void* self, la_int64_t offset, int whence) {
    auto* me = static_cast<LibarchiveMembers*>(self);
    const std::int64_t size = static_cast<std::int64_t>(me->source_.Size());
    std::int64_t to = offset;
    if (whence == SEEK_CUR) to += static_cast<std::int64_t>(me->position_);
    if (whence == SEEK_END) to += size;
    if (to < 0 || to > size) return ARCHIVE_FATAL;
    me->position_ = static_cast<std::uint64_t>(to);
    return to;
  }

  SourceBytes& source_;
  struct archive* archive_;
  struct archive_entry* entry_ = nullptr;
  int first_ = kNotYet;
  std::uint64_t position_ = 0;
  std::array<std::uint8_t, kChunkBytes> chunk_{};
  std::string error_;
};

}  // namespace

std::unique_ptr<ArchiveMembers> OpenLibarchive(SourceBytes& source, std::string& error) {
  auto members = std::make_unique<LibarchiveMembers>(source);
  if (!members->Open(error)) return nullptr;
  return members;
}

}  // namespace quentaro::containers
