#include "containers/container_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "containers/limits.h"
#include "containers/sector_container.h"
#include "platform/linux/fat_image_source.h"
#include "platform/little_endian.h"
#include "platform/printable_text.h"

namespace quentaro::containers {

namespace {

constexpr const char* kRawKind = "raw image";
constexpr const char* kNotAnImage =
    "no readable FAT12 or FAT16 diskette in it, and no container or archive that holds one";
constexpr std::size_t kChunkBytes = 65536;

std::string Printable(std::string_view text) { return platform::PrintableText(text); }

// The last part of a path without its last extension: the name of what a
// lone compressed file holds.
std::string Stem(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// The parameter block's own geometry, where the layout was taken from it
// (a DOS 1 diskette has none).
struct BootGeometry {
  std::uint32_t sectors = 0;
  std::uint32_t heads = 0;
};

std::optional<BootGeometry> ParameterBlockGeometry(std::span<const std::uint8_t> bytes,
                                                   const platform::FatLayout& layout) {
  if (bytes.size() < 512 || platform::Le16(bytes, 11) != layout.bytes_per_sector ||
      bytes[13] != layout.sectors_per_cluster || platform::Le16(bytes, 17) != layout.root_entries) {
    return std::nullopt;
  }
  return BootGeometry{platform::Le16(bytes, 24), platform::Le16(bytes, 26)};
}

// A raw image's geometry as its boot sector gives it.
platform::DisketteGeometry RawGeometry(std::span<const std::uint8_t> bytes,
                                       const platform::FatLayout& layout) {
  platform::DisketteGeometry g;
  g.sector_bytes = layout.bytes_per_sector;
  if (const auto boot = ParameterBlockGeometry(bytes, layout)) {
    g.sectors = boot->sectors;
    g.heads = boot->heads;
  }
  if (g.sectors != 0 && g.heads != 0) g.cylinders = layout.total_sectors / (g.sectors * g.heads);
  return g;
}

// What a sector container's tracks hold must be what its boot sector
// describes; anything else is a damaged image, not a diskette to guess at.
std::optional<std::string> CheckGeometry(const platform::DisketteImage& image) {
  platform::MemoryVolume volume(image.bytes, image.size);
  const std::optional<platform::FatLayout> layout = platform::ReadFatLayout(volume);
  if (!layout) return "the " + image.kind + " image holds no FAT12 or FAT16 diskette";
  const std::string damaged = "damaged " + image.kind + " image: ";
  const platform::DisketteGeometry& g = image.geometry;
  if (layout->bytes_per_sector != g.sector_bytes) {
    return damaged + "its sectors hold " + std::to_string(g.sector_bytes) +
           " bytes, its boot sector says " + std::to_string(layout->bytes_per_sector);
  }
  if (const auto boot = ParameterBlockGeometry(image.bytes, *layout)) {
    if (boot->sectors != g.sectors || boot->heads != g.heads) {
      return damaged + "its boot sector describes " + std::to_string(boot->heads) + " heads of " +
             std::to_string(boot->sectors) + " sectors a track, the image holds " +
             std::to_string(g.heads) + " of " + std::to_string(g.sectors);
    }
  }
  const std::uint64_t held = std::uint64_t{g.cylinders} * g.heads * g.sectors;
  if (layout->total_sectors > held) {
    return damaged + "its boot sector counts " + std::to_string(layout->total_sectors) +
           " sectors, the image holds " + std::to_string(held);
  }
  return std::nullopt;
}

// A file's or member's bytes, looked at: a sector container, a raw FAT
// image, or neither.
struct Examined {
  bool is_image = false;
  std::optional<SectorContainerKind> container;
  platform::DisketteImage image;  // kind always; geometry and bytes once read
};

// The first bytes of a volume of a known size: enough for its boot sector
// and the start of its FAT, which is all it takes to tell a FAT volume.
class VolumeStart final : public platform::VolumeBytes {
 public:
  VolumeStart(std::span<const std::uint8_t> start, std::uint64_t size)
      : start_(start), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset > start_.size() || out.size() > start_.size() - offset) return false;
    std::copy_n(start_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return true;
  }

 private:
  std::span<const std::uint8_t> start_;
  std::uint64_t size_;
};

// What bytes are, from the first of them and the size of the whole.
Examined Examine(std::span<const std::uint8_t> bytes, std::uint64_t size) {
  Examined e;
  if (auto kind = SectorContainerOf(bytes)) {
    e.is_image = true;
    e.container = kind;
    e.image.kind = kind->name;
    return e;
  }
  VolumeStart volume(bytes, size);
  if (const auto layout = platform::ReadFatLayout(volume)) {
    e.is_image = true;
    e.image.kind = kRawKind;
    e.image.geometry = RawGeometry(bytes, *layout);
  }
  return e;
}

// The sectors of an examined image: decoded for a container, the bytes
// themselves for a raw image. An error says why not.
std::string Complete(Examined& e, std::vector<std::uint8_t>&& bytes) {
  if (!e.container) {
    e.image.bytes = std::move(bytes);
    e.image.size = e.image.bytes.size();
    return {};
  }
  SectorRead read = ReadSectorContainer(bytes, *e.container);
  if (!read.image) return read.error;
  if (auto problem = CheckGeometry(*read.image)) return *problem;
  read.image->member = e.image.member;
  e.image = std::move(*read.image);
  return {};
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool ReadWhole(int fd, std::uint64_t size, std::vector<std::uint8_t>& out) {
  out.resize(size);
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

struct ArchiveFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<struct archive, ArchiveFree>;

// Only the forms a diskette is kept in. libarchive's other readers are left
// out on purpose: some start outside programs, and mtree reads the files a
// listing names.
// The archive read from the file's bytes in memory, or from the file itself
// when it is too large to be held.
Archive OpenArchive(int fd, std::span<const std::uint8_t> file) {
  Archive a(archive_read_new());
  if (!a) return a;
  archive_read_support_filter_gzip(a.get());
  archive_read_support_filter_bzip2(a.get());
  archive_read_support_filter_xz(a.get());
  archive_read_support_filter_lzma(a.get());
  archive_read_support_format_zip(a.get());
  archive_read_support_format_7zip(a.get());
  archive_read_support_format_tar(a.get());
  archive_read_support_format_raw(a.get());
  const int opened = fd >= 0 ? archive_read_open_fd(a.get(), fd, kChunkBytes)
                             : archive_read_open_memory(a.get(), file.data(), file.size());
  if (opened != ARCHIVE_OK) a.reset();
  return a;
}

std::string FormOf(struct archive* a) {
  const int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
  const int filter = archive_filter_code(a, 0);
  const char* filter_name = archive_filter_name(a, 0);
  const std::string compressed = filter != ARCHIVE_FILTER_NONE && filter_name != nullptr
                                     ? std::string(filter_name)
                                     : std::string();
  switch (format) {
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

std::string ArchiveError(struct archive* a) {
  const char* text = archive_error_string(a);
  return Printable(text != nullptr ? text : "unknown error");
}

std::string NameList(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

platform::ContainerRead ReadMembers(int fd, std::span<const std::uint8_t> file,
                                    const std::string& path, const platform::ImageChoice& choice) {
  platform::ContainerRead result;
  Archive a = OpenArchive(fd, file);
  if (!a) {
    result.error = kNotAnImage;
    return result;
  }
  std::vector<std::string> problems;  // members that could not be looked at
  std::vector<std::string> names;     // every image's name
  std::optional<Examined> chosen;
  std::vector<std::uint8_t> chosen_bytes;
  std::size_t members = 0;
  std::array<std::uint8_t, kChunkBytes> chunk{};

  for (;;) {
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (members == 0 && result.form.empty()) {
      if (r != ARCHIVE_EOF && r < ARCHIVE_WARN) {
        result.error = kNotAnImage;
        return result;
      }
      result.form = FormOf(a.get());
      // A file that no filter unpacked and no format knows is read by the
      // raw format as it is: that is no archive.
      if ((archive_format(a.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW &&
          archive_filter_code(a.get(), 0) == ARCHIVE_FILTER_NONE) {
        result.form.clear();
        result.error = kNotAnImage;
        return result;
      }
    }
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      result.error = "damaged " + result.form + ": " + ArchiveError(a.get());
      return result;
    }
    if (++members > kMaxArchiveMembers) {
      result.error = "the " + result.form + " has more than " + std::to_string(kMaxArchiveMembers) +
                     " members: no diskette archive";
      return result;
    }
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    const bool raw = (archive_format(a.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW;
    const char* pathname = archive_entry_pathname(entry);
    // A lone compressed file names what it holds only where gzip kept the
    // name; else it is the file's own name without its last extension.
    std::string name = pathname != nullptr ? pathname : "";
    if (name.empty() || (raw && name == "data")) name = raw ? Stem(path) : "(no name)";
    name = Printable(name);
    if (archive_entry_is_encrypted(entry)) {
      problems.push_back(name + " in the " + result.form + " is encrypted: a password is needed");
      continue;
    }
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0 &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > kMaxImageBytes) {
      problems.push_back(name + " in the " + result.form + " is larger than " + kMaxImageText);
      continue;
    }
    // A member's first bytes and its size tell what it is; the rest is
    // unpacked only for the image asked for. Where the archive gives no size
    // (a lone compressed file) the whole member is needed to tell.
    const std::optional<std::uint64_t> declared =
        archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0
            ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(archive_entry_size(entry)))
            : std::nullopt;
    std::vector<std::uint8_t> bytes;
    if (declared) bytes.reserve(static_cast<std::size_t>(*declared));
    bool ended = false;
    bool too_large = false;
    // Reads on until bytes hold `until` bytes or the member ends.
    auto read_to = [&](std::uint64_t until) {
      while (!ended && !too_large && bytes.size() < until) {
        const la_ssize_t n = archive_read_data(a.get(), chunk.data(), chunk.size());
        if (n < 0) return false;
        if (n == 0) {
          ended = true;
        } else if (bytes.size() + static_cast<std::size_t>(n) > kMaxImageBytes) {
          too_large = true;
        } else {
          bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
        }
      }
      return true;
    };
    if (!read_to(declared ? kChunkBytes : kMaxImageBytes + 1)) {
      result.error = "damaged " + result.form + ": " + ArchiveError(a.get());
      return result;
    }
    if (too_large) {
      problems.push_back(name + " in the " + result.form + " unpacks to more than " +
                         kMaxImageText);
      continue;
    }
    Examined e = Examine(bytes, ended ? bytes.size() : declared.value_or(bytes.size()));
    if (!e.is_image) continue;
    e.image.member = name;
    const std::size_t index = names.size();
    names.push_back(name);
    if (choice.names_only) {
      result.images.push_back(std::move(e.image));
      continue;
    }
    if (choice.index ? *choice.index == index : index == 0) {
      if (!read_to(kMaxImageBytes + 1)) {
        result.error = "damaged " + result.form + ": " + ArchiveError(a.get());
        return result;
      }
      if (too_large) {
        result.error = name + " in the " + result.form + " unpacks to more than " + kMaxImageText;
        return result;
      }
      // A raw image is checked again whole: its size may not be what the
      // archive said.
      if (!e.container && !Examine(bytes, bytes.size()).is_image) {
        result.error = name + " in the " + result.form + " is no diskette image";
        return result;
      }
      chosen = std::move(e);
      chosen_bytes = std::move(bytes);
      if (choice.index) break;  // the rest does not change what was asked for
    }
  }

  if (choice.names_only) {
    if (names.empty() && !problems.empty()) result.error = problems.front();
    return result;
  }
  if (names.empty()) {
    result.error =
        !problems.empty() ? problems.front() : "the " + result.form + " holds no diskette image";
    return result;
  }
  if (!choice.index && names.size() > 1) {
    result.error = "the " + result.form + " holds " + std::to_string(names.size()) +
                   " diskette images: " + NameList(names) + " (quentaro-label labels each of them)";
    return result;
  }
  if (!chosen) {
    result.error =
        "the " + result.form + " holds only " + std::to_string(names.size()) + " diskette image(s)";
    return result;
  }
  if (std::string why = Complete(*chosen, std::move(chosen_bytes)); !why.empty()) {
    result.error = chosen->image.member + " in the " + result.form + ": " + why;
    return result;
  }
  result.images.push_back(std::move(chosen->image));
  return result;
}

// An archive's images; one that fails part way holds none, whatever was
// listed before the failure.
platform::ContainerRead ReadArchive(int fd, std::span<const std::uint8_t> file,
                                    const std::string& path, const platform::ImageChoice& choice) {
  platform::ContainerRead result = ReadMembers(fd, file, path, choice);
  if (!result.error.empty()) result.images.clear();
  return result;
}

// A container of its own: the whole file, which no diskette's container
// makes larger than the largest image.
platform::ContainerRead ReadOwnContainer(std::vector<std::uint8_t>&& file,
                                         const SectorContainerKind& kind,
                                         const platform::ImageChoice& choice) {
  platform::ContainerRead result;
  if (choice.index && *choice.index != 0) {
    result.error = std::string("a ") + kind.name + " image holds one diskette";
    return result;
  }
  Examined e;
  e.is_image = true;
  e.container = kind;
  e.image.kind = kind.name;
  if (!choice.names_only) {
    if (std::string why = Complete(e, std::move(file)); !why.empty()) {
      result.error = why;
      return result;
    }
  }
  result.images.push_back(std::move(e.image));
  return result;
}

// The images the last reads found, each with the file's bytes it was
// unpacked from: a file read afresh whose bytes are still the same gives
// the same image without being decoded again. Two drives are the most a
// run reads by turns; failed reads are not kept, nor files of more than
// kMaxKeptFileBytes.
class ReadCache {
 public:
  static constexpr std::size_t kMaxKeptFileBytes = 8u << 20;

  const platform::ContainerRead* Find(const std::string& path, const platform::ImageChoice& choice,
                                      const std::vector<std::uint8_t>& file) const {
    for (const Entry& e : entries_) {
      if (e.path == path && e.index == choice.index && e.names_only == choice.names_only &&
          e.file == file) {
        return &e.read;
      }
    }
    return nullptr;
  }

  void Keep(const std::string& path, const platform::ImageChoice& choice,
            std::vector<std::uint8_t>&& file, const platform::ContainerRead& read) {
    if (!read.error.empty() || file.size() > kMaxKeptFileBytes) return;
    if (entries_.size() == kEntries) entries_.erase(entries_.begin());
    entries_.push_back({path, choice.index, choice.names_only, std::move(file), read});
  }

 private:
  static constexpr std::size_t kEntries = 2;
  struct Entry {
    std::string path;
    std::optional<std::size_t> index;
    bool names_only;
    std::vector<std::uint8_t> file;
    platform::ContainerRead read;
  };
  std::vector<Entry> entries_;
};

ReadCache& TheCache() {
  static ReadCache cache;
  return cache;
}

class LinkedReader final : public platform::ContainerReader {
 public:
  platform::ContainerRead Read(const std::string& path,
                               const platform::ImageChoice& choice) const override {
    return ReadContainer(path, choice);
  }
};

}  // namespace

platform::ContainerRead ReadContainer(const std::string& path,
                                      const platform::ImageChoice& choice) {
  platform::ContainerRead result;
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
    result.error = std::strerror(errno);
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    result.error = kNotAnImage;
    return result;
  }
  // A file larger than any image is an archive of several, read as it
  // streams by; anything else is read whole, afresh at every call.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxImageBytes) {
    std::array<std::uint8_t, 16> start{};
    const ssize_t got = ::pread(fd.get(), start.data(), start.size(), 0);
    if (got > 0 && SectorContainerOf({start.data(), static_cast<std::size_t>(got)})) {
      result.error = std::string("damaged ") + SectorContainerOf(start)->name +
                     " image: larger than " + kMaxImageText;
      return result;
    }
    return ReadArchive(fd.get(), {}, path, choice);
  }
  std::vector<std::uint8_t> file;
  if (!ReadWhole(fd.get(), static_cast<std::uint64_t>(st.st_size), file)) {
    result.error =
        std::string("cannot read it: ") + (errno != 0 ? std::strerror(errno) : "cut short");
    return result;
  }

  // The same bytes unpack to the same image (see ReadCache).
  ReadCache& cache = TheCache();
  if (const platform::ContainerRead* known = cache.Find(path, choice, file)) return *known;
  if (const auto kind = SectorContainerOf(file)) {
    result = ReadOwnContainer(std::vector<std::uint8_t>(file), *kind, choice);
  } else {
    result = ReadArchive(-1, file, path, choice);
  }
  cache.Keep(path, choice, std::move(file), result);
  return result;
}

const platform::ContainerReader& Reader() {
  static const LinkedReader reader;
  return reader;
}

}  // namespace quentaro::containers
