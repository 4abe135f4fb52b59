#include "containers/container_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "containers/archive_members.h"
#include "containers/image_builder.h"
#include "containers/libarchive_reader.h"
#include "containers/library_readers.h"
#include "containers/limits.h"
#include "containers/lone_size.h"
#include "containers/sector_container.h"
#include "containers/source_bytes.h"
#include "dos/little_endian.h"
#include "dos/printable_text.h"
#include "host/drives/fat_image_source.h"
#include "host/drives/file_read.h"

namespace quentaro::containers {

namespace {

constexpr const char* kRawKind = "raw image";
constexpr const char* kNotAnImage =
    "no readable FAT12 or FAT16 diskette in it, and no container or archive that holds one";
constexpr std::size_t kChunkBytes = 65536;
constexpr std::size_t kBootSectorBytes = 512;

std::string Printable(std::string_view text) { return dos::PrintableText(text); }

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
                                                   const dos::FatLayout& layout) {
  if (bytes.size() < 512 || dos::Le16(bytes, 11) != layout.bytes_per_sector ||
      bytes[13] != layout.sectors_per_cluster || dos::Le16(bytes, 17) != layout.root_entries) {
    return std::nullopt;
  }
  return BootGeometry{dos::Le16(bytes, 24), dos::Le16(bytes, 26)};
}

// A raw image's geometry as its boot sector gives it.
host::DisketteGeometry RawGeometry(std::span<const std::uint8_t> bytes,
                                   const dos::FatLayout& layout) {
  host::DisketteGeometry g;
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
std::optional<std::string> CheckGeometry(const host::DisketteImage& image) {
  dos::MemoryVolume volume(image.bytes, image.size);
  const std::optional<dos::FatLayout> layout = dos::ReadFatLayout(volume);
  if (!layout) return "the " + image.kind + " image holds no FAT12 or FAT16 diskette";
  const std::string damaged = "damaged " + image.kind + " image: ";
  const host::DisketteGeometry& g = image.geometry;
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
  host::DisketteImage image;  // kind always; geometry and bytes once read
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
  dos::MemoryVolume volume(bytes, size);
  if (const auto layout = dos::ReadFatLayout(volume)) {
    e.is_image = true;
    e.image.kind = kRawKind;
    e.image.geometry = RawGeometry(bytes, *layout);
  }
  return e;
}

// A sector container's image, decoded from its whole file and checked
// against its own boot sector. An error says why not.
std::string DecodeContainer(Examined& e, std::span<const std::uint8_t> file) {
  SectorRead read = ReadSectorContainer(file, *e.container);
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
  return host::ReadFileAt(fd, 0, out);
}

// Whether the file holds these bytes, read afresh piece by piece: a file
// read again and again (every listing, every label job) costs no fresh
// copy while it stays the same. The piece is not cleared first: only what
// is read into it is compared, and a small file touches a page of it.
bool HoldsBytes(int fd, std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, kChunkBytes> piece;
  for (std::size_t at = 0; at < bytes.size(); at += piece.size()) {
    const std::span<std::uint8_t> part =
        std::span(piece).first(std::min(piece.size(), bytes.size() - at));
    if (!host::ReadFileAt(fd, at, part) ||
        !std::equal(part.begin(), part.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at))) {
      return false;
    }
  }
  return true;
}

std::string NameList(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// The reader of the archive or compressed file that source holds, or
// nothing when its bytes begin no form read here.
std::unique_ptr<ArchiveMembers> OpenReader(SourceBytes& source, Deadline deadline) {
  if (auto zip = OpenZip(source)) return zip;
  if (auto compressed = OpenCompressed(source, deadline)) return compressed;
  std::string ignored;
  return OpenWithLibarchive(source, LibarchiveFormats::kSevenZipOrTar, deadline, ignored);
}

// Why the archive's reader failed, as a message: a method it lacks, a
// bound of ours reached, or damage.
std::string FailureText(const ArchiveMembers& archive, const std::string& form,
                        const std::string& member) {
  if (archive.Unsupported()) {
    return (member.empty() ? "the " + form : member + " in the " + form) + ": " + archive.Error();
  }
  if (archive.Limited())
    return "the " + form + " reaches a bound of its reading: " + archive.Error();
  return "damaged " + form + ": " + archive.Error();
}

// Why reading a member stopped, as a message.
struct MemberRead {
  std::string error;         // empty when the member was read to its sound end
  bool unsupported = false;  // a method our reader does not unpack
};

// What a member is: its first bytes, and (a sector container) all of them,
// or (a raw image, or a member whose size only its end tells) the image
// built as it is read to its end.
class MemberReader {
 public:
  MemberReader(ArchiveMembers& archive, const std::string& form, const std::string& name)
      : archive_(archive), form_(form), name_(name) {}

  // The member's first bytes, up to a chunk.
  bool ReadStart(MemberRead& why) {
    start_.resize(kChunkBytes);
    std::size_t got = 0;
    while (got < start_.size() && !ended_) {
      const std::int64_t n = archive_.Read(std::span(start_).subspan(got));
      if (n < 0) return Failed(why);
      if (n == 0) ended_ = true;
      got += static_cast<std::size_t>(n);
    }
    start_.resize(got);
    return true;
  }

  // The whole member in memory (a container), within the limit.
  bool ReadWhole(std::vector<std::uint8_t>& out, MemberRead& why) {
    out = std::move(start_);
    std::array<std::uint8_t, kChunkBytes> chunk{};
    while (!ended_) {
      const std::int64_t n = archive_.Read(chunk);
      if (n < 0) return Failed(why);
      if (n == 0) {
        ended_ = true;
      } else if (out.size() + static_cast<std::size_t>(n) > kMaxImageBytes) {
        why.error = TooLarge();
        return false;
      } else {
        out.insert(out.end(), chunk.begin(), chunk.begin() + n);
      }
    }
    return true;
  }

  // The member read to its end through an image builder: its leading part
  // kept, its size counted, its check passed. The boot sector goes first on
  // its own, so that the builder knows how much it keeps before the rest
  // of the start comes; the start's buffer then takes the rest of the
  // member (Start() is spent).
  bool ReadImage(host::DisketteImage& image, MemberRead& why) {
    ImageBuilder builder;
    const std::size_t boot = std::min<std::size_t>(start_.size(), kBootSectorBytes);
    if (!builder.Append(std::span(start_).first(boot)) ||
        !builder.Append(std::span(start_).subspan(boot))) {
      why.error = TooLarge();
      return false;
    }
    std::vector<std::uint8_t> chunk = std::move(start_);
    chunk.resize(kChunkBytes);
    while (!ended_) {
      const std::int64_t n = archive_.Read(chunk);
      if (n < 0) return Failed(why);
      if (n == 0) {
        ended_ = true;
      } else if (!builder.Append(std::span(chunk).first(static_cast<std::size_t>(n)))) {
        why.error = TooLarge();
        return false;
      }
    }
    std::move(builder).Finish(image);
    return true;
  }

  std::span<const std::uint8_t> Start() const { return start_; }
  bool Ended() const { return ended_; }

 private:
  bool Failed(MemberRead& why) {
    why.error = FailureText(archive_, form_, name_);
    why.unsupported = archive_.Unsupported();
    return false;
  }
  std::string TooLarge() const {
    return name_ + " in the " + form_ + " unpacks to more than " + kMaxImageText;
  }

  ArchiveMembers& archive_;
  const std::string& form_;
  const std::string& name_;
  std::vector<std::uint8_t> start_;
  bool ended_ = false;
};

struct ArchiveRead {
  host::ContainerRead read;
  bool unsupported = false;  // what stopped it is a method our readers lack
};

// Where a reading of an archive has got to, for one that goes on from
// there (ImageWalk below): the members and images it has passed.
struct WalkState {
  std::size_t members = 0;
  std::size_t images = 0;
  // The image asked for was read to its end: the archive stands at the
  // member after it.
  bool positioned = false;
};

// Every member header any reading has looked at (MemberVisits()).
std::uint64_t g_member_visits = 0;

// lone_size: what a lone compressed file records of its unpacked size
// (lone_size.h), which tells what it holds without unpacking it where only
// a look is asked for.
// walk: where the archive stands, which a reading of an image by its index
// may go on from (the images before it already passed).
ArchiveRead ReadMembers(ArchiveMembers& archive, const std::string& path,
                        const host::ImageChoice& choice, std::optional<std::uint64_t> lone_size,
                        WalkState& walk) {
  ArchiveRead out;
  walk.positioned = false;
  host::ContainerRead& result = out.read;
  result.form = archive.Form();
  auto fail = [&](const MemberRead& why) {
    result.error = why.error;
    out.unsupported = why.unsupported;
    return out;
  };
  std::vector<std::string> problems;  // members that could not be looked at
  std::vector<std::string> names;     // every image's name this reading passed

  for (;;) {
    MemberHeader header;
    const ArchiveMembers::Step step = archive.Next(header);
    if (step == ArchiveMembers::Step::kEnd) break;
    ++g_member_visits;
    if (step == ArchiveMembers::Step::kFailed) {
      if (archive.Error() == kListingEncrypted) {
        result.error = "the " + result.form + " is encrypted: a password is needed";
        return out;
      }
      return fail({FailureText(archive, result.form, ""), archive.Unsupported()});
    }
    if (++walk.members > kMaxArchiveMembers) {
      result.error = "the " + result.form + " has more than " + std::to_string(kMaxArchiveMembers) +
                     " members: no diskette archive";
      return out;
    }
    if (!header.regular) continue;
    // A lone compressed file names what it holds only where gzip kept the
    // name; else it is the file's own name without its last extension.
    std::string name = header.name;
    if (name.empty()) name = archive.IsLoneFile() ? Stem(path) : "(no name)";
    name = Printable(name);
    if (header.encrypted) {
      problems.push_back(name + " in the " + result.form + " is encrypted: a password is needed");
      continue;
    }
    if (header.size && *header.size > kMaxImageBytes) {
      problems.push_back(name + " in the " + result.form + " is larger than " + kMaxImageText);
      continue;
    }
    // A member's first bytes and its size tell what it is; the rest is
    // unpacked only for the image asked for. Where the archive gives no size
    // (a lone compressed file) only its end tells, unless only the names
    // are asked for and the file records its size.
    if (!header.size && choice.names_only) header.size = lone_size;
    MemberReader member(archive, result.form, name);
    MemberRead why;
    if (!member.ReadStart(why)) {
      if (why.unsupported) return fail(why);
      problems.push_back(name + " in the " + result.form + ": " + why.error);
      continue;
    }
    Examined e;
    host::DisketteImage whole;  // a member read to its end to be told
    if (SectorContainerOf(member.Start())) {
      e = Examine(member.Start(), 0);
    } else if (header.size || member.Ended()) {
      e = Examine(member.Start(), member.Ended() ? member.Start().size() : *header.size);
    } else {
      // A lone file's one member is the image asked for, if any is.
      if (!member.ReadImage(whole, why)) {
        if (why.unsupported) return fail(why);
        problems.push_back(why.error);
        continue;
      }
      e = Examine(whole.bytes, whole.size);
    }
    if (!e.is_image) continue;
    e.image.member = name;
    const std::size_t index = walk.images++;
    names.push_back(name);
    if (choice.names_only) {
      result.images.push_back(std::move(e.image));
      continue;
    }
    if (choice.index ? *choice.index != index : index != 0) continue;

    // The image asked for, read to its end.
    std::string failure;
    if (e.container) {
      std::vector<std::uint8_t> file;
      if (!member.ReadWhole(file, why)) return fail(why);
      failure = DecodeContainer(e, file);
    } else {
      if (whole.size == 0 && !member.ReadImage(whole, why)) return fail(why);
      // A raw image is checked again whole: its size may not be what the
      // archive said.
      const Examined again = Examine(whole.bytes, whole.size);
      if (!again.is_image || again.container) {
        failure = "no diskette image";
      } else {
        const std::string member_name = e.image.member;
        e.image = again.image;
        e.image.member = member_name;
        e.image.bytes = std::move(whole.bytes);
        e.image.size = whole.size;
        e.image.sha256 = whole.sha256;
      }
    }
    walk.positioned = true;
    if (!failure.empty()) {
      result.error = name + " in the " + result.form + ": " + failure;
      return out;
    }
    result.images.push_back(std::move(e.image));
    if (choice.index) break;  // the rest does not change what was asked for
  }

  if (choice.names_only) {
    if (names.empty() && !problems.empty()) result.error = problems.front();
    return out;
  }
  if (walk.images == 0) {
    result.error =
        !problems.empty() ? problems.front() : "the " + result.form + " holds no diskette image";
    return out;
  }
  if (!choice.index && names.size() > 1) {
    result.images.clear();
    result.error = "the " + result.form + " holds " + std::to_string(names.size()) +
                   " diskette images: " + NameList(names) + " (quentaro-label labels each of them)";
    return out;
  }
  if (result.images.empty()) {
    result.error =
        "the " + result.form + " holds only " + std::to_string(walk.images) + " diskette image(s)";
  }
  return out;
}

// An archive's images; one that fails part way holds none, whatever was
// listed before the failure. A zip method our reader does not unpack is
// read again by libarchive.
host::ContainerRead ReadArchive(SourceBytes& source, const std::string& path,
                                const host::ImageChoice& choice, Deadline deadline) {
  host::ContainerRead result;
  std::unique_ptr<ArchiveMembers> archive = OpenReader(source, deadline);
  if (!archive) {
    result.error = kNotAnImage;
    return result;
  }
  const std::optional<std::uint64_t> lone_size =
      archive->IsLoneFile() ? LoneFileSize(source, archive->Form()) : std::nullopt;
  WalkState walk;
  ArchiveRead read = ReadMembers(*archive, path, choice, lone_size, walk);
  if (read.unsupported && archive->Form() == "zip archive") {
    std::string why;
    if (std::unique_ptr<ArchiveMembers> library =
            OpenWithLibarchive(source, LibarchiveFormats::kZip, deadline, why)) {
      walk = {};
      read = ReadMembers(*library, path, choice, lone_size, walk);
    } else {
      read.read.error += " (and " + why + ")";
    }
  }
  result = std::move(read.read);
  if (!result.error.empty()) result.images.clear();
  return result;
}

// A container of its own: the whole file, which no diskette's container
// makes larger than the largest image.
host::ContainerRead ReadOwnContainer(std::span<const std::uint8_t> file,
                                     const SectorContainerKind& kind,
                                     const host::ImageChoice& choice) {
  host::ContainerRead result;
  if (choice.index && *choice.index != 0) {
    result.error = std::string("a ") + kind.name + " image holds one diskette";
    return result;
  }
  Examined e;
  e.is_image = true;
  e.container = kind;
  e.image.kind = kind.name;
  if (!choice.names_only) {
    if (std::string why = DecodeContainer(e, file); !why.empty()) {
      result.error = why;
      return result;
    }
  }
  result.images.push_back(std::move(e.image));
  return result;
}

// The images the last reads found, each with the file's bytes it was
// unpacked from: a file read afresh whose bytes are still the same gives
// the same image without being decoded again. Two drives, each named and
// read, are the most a run reads by turns; failed reads are not kept, nor
// files of more than kMaxKeptFileBytes.
class ReadCache {
 public:
  static constexpr std::size_t kMaxKeptFileBytes = 8u << 20;
  // Shared by the reads of the same bytes in different ways.
  using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

  std::optional<host::ContainerRead> Find(const std::string& path, const host::ImageChoice& choice,
                                          const std::vector<std::uint8_t>& file) const {
    for (const Entry& e : entries_) {
      if (e.path == path && e.index == choice.index && e.names_only == choice.names_only &&
          (e.digested || !choice.digest) && (e.file.get() == &file || *e.file == file)) {
        return e.read;
      }
    }
    return std::nullopt;
  }

  // The bytes the last kept read of path was made from, when they have
  // this size.
  SharedBytes BytesOf(const std::string& path, std::uint64_t size) const {
    for (auto e = entries_.rbegin(); e != entries_.rend(); ++e) {
      if (e->path == path && e->file->size() == size) return e->file;
    }
    return nullptr;
  }

  void Keep(const std::string& path, const host::ImageChoice& choice, const SharedBytes& file,
            const host::ContainerRead& read) {
    if (!read.error.empty() || file->size() > kMaxKeptFileBytes) return;
    if (entries_.size() == kEntries) entries_.erase(entries_.begin());
    entries_.push_back({path, choice.index, choice.names_only, ImageDigestsMade(), file, read});
  }

 private:
  static constexpr std::size_t kEntries = 4;
  struct Entry {
    std::string path;
    std::optional<std::size_t> index;
    bool names_only;
    bool digested;  // its images have their digests
    SharedBytes file;
    host::ContainerRead read;
  };
  std::vector<Entry> entries_;
};

ReadCache& TheCache() {
  static ReadCache cache;
  return cache;
}

// A file read whole, read as choice asks, or as it was read before.
host::ContainerRead ReadFileBytes(const std::string& path, const host::ImageChoice& choice,
                                  const ReadCache::SharedBytes& file, Deadline deadline) {
  ReadCache& cache = TheCache();
  if (std::optional<host::ContainerRead> known = cache.Find(path, choice, *file)) return *known;
  host::ContainerRead result;
  if (const auto kind = SectorContainerOf(*file)) {
    result = ReadOwnContainer(*file, *kind, choice);
  } else {
    MemoryBytes source(*file);
    result = ReadArchive(source, path, choice, deadline);
  }
  cache.Keep(path, choice, file, result);
  return result;
}

// The images of an archive read by their index, the archive left standing
// after the last one read: quentaro-label asks for an archive's images in
// its order, each a few times over (to look at it, to label it, to record
// it), and each is reached from the one before it instead of from the
// archive's start, so that an archive of N images costs one reading of its
// members, not N of them. The file is read through its descriptor, kept
// open, and taken for the same file while its identity, size and times
// stay the same (a file rewritten in place changes its modification time).
class ImageWalk {
 public:
  ImageWalk() = default;
  ImageWalk(const ImageWalk&) = delete;
  ImageWalk& operator=(const ImageWalk&) = delete;
  ~ImageWalk() { Close(); }

  // Image index of the file at path (open as fd, of status st); nothing
  // when the file is no archive, which the caller reads as any other file.
  std::optional<host::ContainerRead> Read(const std::string& path, int fd, const struct stat& st,
                                          std::size_t index, bool digest, Deadline deadline) {
    const bool same = Same(path, st);
    // The image read last, unless it is asked for with the digest it was
    // read without (which happens to the first image of a run, before the
    // digests are made for all).
    if (same && last_index_ == index && (last_digested_ || !digest)) return last_;
    if (!same || archive_ == nullptr || !state_.positioned || state_.images > index) {
      Close();
      if (!Open(path, fd, st, deadline)) return std::nullopt;
    }
    archive_->SetDeadline(deadline);
    const host::ImageChoice choice{.index = index, .names_only = false};
    ArchiveRead read = ReadMembers(*archive_, path, choice, lone_size_, state_);
    if (read.unsupported && !library_ && archive_->Form() == "zip archive") {
      // A zip method our reader does not unpack: libarchive walks it from
      // its start, and goes on for the images after it.
      std::string why;
      if (std::unique_ptr<ArchiveMembers> library =
              OpenWithLibarchive(*source_, LibarchiveFormats::kZip, deadline, why)) {
        archive_ = std::move(library);
        library_ = true;
        state_ = {};
        read = ReadMembers(*archive_, path, choice, lone_size_, state_);
      } else {
        read.read.error += " (and " + why + ")";
      }
    }
    if (!read.read.error.empty()) read.read.images.clear();
    if (!state_.positioned) archive_.reset();  // what follows is read from the start
    last_index_ = index;
    last_ = std::move(read.read);
    last_digested_ = ImageDigestsMade();
    return last_;
  }

 private:
  bool Same(const std::string& path, const struct stat& st) const {
    return fd_ >= 0 && path == path_ && st.st_dev == st_.st_dev && st.st_ino == st_.st_ino &&
           st.st_size == st_.st_size && st.st_mtim.tv_sec == st_.st_mtim.tv_sec &&
           st.st_mtim.tv_nsec == st_.st_mtim.tv_nsec && st.st_ctim.tv_sec == st_.st_ctim.tv_sec &&
           st.st_ctim.tv_nsec == st_.st_ctim.tv_nsec;
  }

  bool Open(const std::string& path, int fd, const struct stat& st, Deadline deadline) {
    std::array<std::uint8_t, 16> start{};
    const ssize_t got = ::pread(fd, start.data(), start.size(), 0);
    if (got <= 0 || SectorContainerOf({start.data(), static_cast<std::size_t>(got)})) return false;
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) return false;
    path_ = path;
    st_ = st;
    source_ = std::make_unique<FileBytes>(fd_, static_cast<std::uint64_t>(st.st_size));
    archive_ = OpenReader(*source_, deadline);
    if (archive_ == nullptr) {
      Close();
      return false;
    }
    lone_size_ = archive_->IsLoneFile() ? LoneFileSize(*source_, archive_->Form()) : std::nullopt;
    return true;
  }

  void Close() {
    archive_.reset();
    source_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    library_ = false;
    state_ = {};
    last_index_.reset();
    last_ = {};
  }

  std::string path_;
  struct stat st_ {};
  int fd_ = -1;
  std::unique_ptr<SourceBytes> source_;
  std::unique_ptr<ArchiveMembers> archive_;  // null once a reading failed part way
  bool library_ = false;                     // libarchive took over a zip
  std::optional<std::uint64_t> lone_size_;
  WalkState state_;
  std::optional<std::size_t> last_index_;  // the last image asked for, and its reading
  host::ContainerRead last_;
  bool last_digested_ = false;  // with its digest
};

ImageWalk& TheWalk() {
  static ImageWalk walk;
  return walk;
}

class LinkedReader final : public host::ContainerReader {
 public:
  host::ContainerRead Read(const std::string& path,
                           const host::ImageChoice& choice) const override {
    return ReadContainer(path, choice);
  }
};

}  // namespace

host::ContainerRead ReadContainer(const std::string& path, const host::ImageChoice& choice) {
  return ReadContainer(path, choice, std::chrono::seconds(kDecodeSeconds));
}

host::ContainerRead ReadContainer(const std::string& path, const host::ImageChoice& choice,
                                  std::chrono::milliseconds unpacking) {
  const Deadline deadline = Deadline::In(unpacking);
  if (choice.digest) MakeImageDigests();
  host::ContainerRead result;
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
  if (choice.index && !choice.names_only) {
    if (auto read = TheWalk().Read(path, fd.get(), st, *choice.index, choice.digest, deadline)) {
      return *read;
    }
  }
  // An archive larger than the reads kept is read from the file as it
  // streams by, so that a large stored member costs no copy of itself; a
  // sector container, which its decoder reads whole, no larger than any
  // image, and anything else is read whole, afresh at every call.
  if (static_cast<std::uint64_t>(st.st_size) > ReadCache::kMaxKeptFileBytes) {
    std::array<std::uint8_t, 16> start{};
    const ssize_t got = ::pread(fd.get(), start.data(), start.size(), 0);
    const bool container =
        got > 0 && SectorContainerOf({start.data(), static_cast<std::size_t>(got)});
    if (container && static_cast<std::uint64_t>(st.st_size) > kMaxImageBytes) {
      result.error = std::string("damaged ") + SectorContainerOf(start)->name +
                     " image: larger than " + kMaxImageText;
      return result;
    }
    if (!container) {
      FileBytes source(fd.get(), static_cast<std::uint64_t>(st.st_size));
      return ReadArchive(source, path, choice, deadline);
    }
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  ReadCache::SharedBytes file = TheCache().BytesOf(path, size);
  if (file == nullptr || !HoldsBytes(fd.get(), *file)) {
    auto fresh = std::make_shared<std::vector<std::uint8_t>>();
    if (!ReadWhole(fd.get(), size, *fresh)) {
      result.error =
          std::string("cannot read it: ") + (errno != 0 ? std::strerror(errno) : "cut short");
      return result;
    }
    file = std::move(fresh);
  }
  // A look at the names is mostly followed by a reading of the image (a
  // tool that lists the file's images, then reads each): where the file
  // holds one sound image, the names are those of the whole reading, which
  // is kept for the reading that follows. Walking a lone compressed file, a
  // compressed tar or a solid 7z unpacks it whole either way.
  if (choice.names_only && !choice.index) {
    host::ContainerRead whole =
        ReadFileBytes(path, {.index = std::nullopt, .names_only = false}, file, deadline);
    if (whole.error.empty()) {
      for (host::DisketteImage& image : whole.images) image.bytes = {};
      return whole;
    }
  }
  return ReadFileBytes(path, choice, file, deadline);
}

std::uint64_t MemberVisits() { return g_member_visits; }

const host::ContainerReader& Reader() {
  static const LinkedReader kReader;
  return kReader;
}

}  // namespace quentaro::containers
