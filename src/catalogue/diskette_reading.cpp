#include "catalogue/diskette_reading.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <span>

#include "catalogue/sha256.h"
#include "dos/cp437.h"
#include "dos/dos_directory.h"
#include "dos/fat_volume.h"
#include "dos/little_endian.h"
#include "dos/short_name.h"
#include "host/drives/diskette_container.h"
#include "host/drives/drive_source.h"
#include "host/drives/fat_image_source.h"
#include "host/drives/file_read.h"

namespace quentaro::catalogue {

namespace {

// The extended parameter block of DOS 4 and later: its signature (28h or
// 29h) at offset 38, the volume serial number at 39.
constexpr std::size_t kExtendedSignatureAt = 38;
constexpr std::size_t kSerialAt = 39;
// What tells a FAT volume from anything else: its boot sector, and the
// first sectors of the FAT of a DOS 1 diskette, which has no parameter block.
constexpr std::size_t kLeadingBytes = 4096;

// A file's bytes as read: the buffer is not set to zeros first, since the
// read fills every byte of it or fails.
class Bytes {
 public:
  explicit Bytes(std::size_t size)
      : data_(std::make_unique_for_overwrite<std::uint8_t[]>(size)), size_(size) {}
  std::span<std::uint8_t> span() { return {data_.get(), size_}; }
  std::span<const std::uint8_t> span() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_;
};

// The whole file (or device) at path, up to limit bytes; nothing when it is
// larger (too_large then says so) or cannot be read.
std::optional<Bytes> ReadWhole(const std::string& path, std::uint64_t limit, std::string& error,
                               bool* too_large = nullptr) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::optional<Bytes> bytes;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0) {
    error = std::strerror(errno);
  } else if (static_cast<std::uint64_t>(size) > limit) {
    error = "larger than " + std::to_string(limit >> 20) + " MB";
    if (too_large != nullptr) *too_large = true;
  } else {
    bytes.emplace(static_cast<std::size_t>(size));
    if (!host::ReadFileAt(fd, 0, bytes->span())) {
      error = "cannot be read whole";
      bytes.reset();
    }
  }
  ::close(fd);
  return bytes;
}

std::optional<std::uint32_t> SerialOf(dos::VolumeBytes& volume) {
  std::array<std::uint8_t, 64> boot{};
  if (!volume.ReadAt(0, boot)) return std::nullopt;
  if (boot[kExtendedSignatureAt] != 0x28 && boot[kExtendedSignatureAt] != 0x29) return std::nullopt;
  return dos::Le32(boot, kSerialAt);
}

FileRecord RecordOf(const dos::DirEntry& entry) {
  return {.name = Cp437Text(entry.name),
          .size = entry.size,
          .date = entry.date,
          .time = entry.time,
          .attribute = entry.attribute,
          .sha256 = std::nullopt};
}

bool IsFileEntry(const dos::DirEntry& entry) { return (entry.attribute & dos::kAttrVolume) == 0; }

// The volume label's 11 characters from its root entry, which keeps them as
// "NAME.EXT": the part before the point padded back to 8, trailing blanks
// dropped. Nothing for a label of blanks.
std::optional<std::string> VolumeLabelOf(const dos::DirEntry& entry) {
  std::string label = entry.name;
  if (const std::size_t point = label.find('.'); point != std::string::npos) {
    std::string base = label.substr(0, point);
    base.resize(std::max<std::size_t>(base.size(), 8), ' ');
    label = base + label.substr(point + 1);
  }
  label.erase(label.find_last_not_of(' ') + 1);
  if (label.empty()) return std::nullopt;
  return label;
}

// Root files and free space of a FAT volume, each file's digest where its
// clusters can be read.
bool ReadVolume(dos::VolumeBytes& volume, DisketteRecord& record, std::string& error) {
  const std::optional<dos::FatLayout> layout = dos::ReadFatLayout(volume);
  const auto files = dos::ReadFatRootFiles(volume);
  const std::optional<std::uint64_t> free_bytes = dos::ReadFatFreeBytes(volume);
  if (!layout || !files || !free_bytes) {
    error = "no readable FAT12 or FAT16 diskette in it";
    return false;
  }
  record.free_bytes = *free_bytes;
  record.serial = SerialOf(volume);
  for (const dos::FatRootFile& file : *files) {
    if (!IsFileEntry(file.entry)) {
      if (!record.volume && (file.entry.attribute & dos::kAttrDirectory) == 0) {
        if (const auto label = VolumeLabelOf(file.entry)) record.volume = Cp437Text(*label);
      }
      continue;
    }
    FileRecord f = RecordOf(file.entry);
    if ((file.entry.attribute & dos::kAttrDirectory) == 0) {
      const auto contents =
          dos::ReadFatFile(volume, *layout, file.first_cluster, file.entry.size, kMaxImageBytes);
      if (contents) f.sha256 = DigestOf(*contents);
    }
    record.files.push_back(std::move(f));
  }
  return true;
}

// The regular files of a folder by their host names, sorted as the folder
// source sorts them, each under the short name it is listed by.
std::map<std::string, std::string> HostNamesByShortName(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      struct stat st {};
      if (name == "." || name == ".." || ::stat((folder + "/" + name).c_str(), &st) != 0 ||
          !S_ISREG(st.st_mode)) {
        continue;
      }
      names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  const std::vector<std::optional<std::string>> shorts = dos::AssignShortNames(names);
  std::map<std::string, std::string> by_short;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (shorts[i]) by_short.emplace(*shorts[i], names[i]);
  }
  return by_short;
}

bool ReadFolder(const DisketteSource& source, DisketteRecord& record, std::string& error) {
  std::unique_ptr<host::DriveSource> drive = host::OpenDriveSource(source.path);
  const auto entries = drive->ReadDirectory();
  const std::optional<std::uint64_t> free_bytes = drive->FreeBytes();
  if (!entries || !free_bytes) {
    error = "the folder cannot be read";
    return false;
  }
  record.free_bytes = *free_bytes;
  const std::map<std::string, std::string> host_names = HostNamesByShortName(source.path);
  // What makes the folder this disk: where it is and what it holds.
  std::string identity;
  if (char* real = ::realpath(source.path.c_str(), nullptr)) {
    identity = real;
    std::free(real);
  } else {
    identity = source.path;
  }
  for (const dos::DirEntry& entry : *entries) {
    if (!IsFileEntry(entry)) continue;
    FileRecord f = RecordOf(entry);
    const auto host = host_names.find(entry.name);
    if (host != host_names.end()) {
      std::string ignored;
      if (const auto contents =
              ReadWhole(source.path + "/" + host->second, kMaxFileBytes, ignored)) {
        f.sha256 = DigestOf(contents->span());
      }
    }
    identity.append(1, '\0').append(entry.name).append(1, '\0');
    identity += std::to_string(entry.size) + " " + std::to_string(entry.date) + " " +
                std::to_string(entry.time) + " " + (f.sha256 ? ToHex(*f.sha256) : "-");
    record.files.push_back(std::move(f));
  }
  const std::span<const std::uint8_t> identity_bytes(
      reinterpret_cast<const std::uint8_t*>(identity.data()), identity.size());
  record.identity = "folder:" + ToHex(DigestOf(identity_bytes));
  return true;
}

// Whether the file's first sectors are those of a FAT volume (a boot
// sector, or a DOS 1 diskette's FAT after it): only such a file is read
// whole as a raw image, and an archive goes to its reader unread.
bool MayBeRawImage(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return true;  // the whole reading says why
  std::array<std::uint8_t, kLeadingBytes> lead{};
  const ssize_t got = ::pread(fd, lead.data(), lead.size(), 0);
  const off_t size = ::lseek(fd, 0, SEEK_END);
  ::close(fd);
  if (got <= 0 || size < 0) return true;
  const std::span<const std::uint8_t> read(lead.data(), static_cast<std::size_t>(got));
  dos::MemoryVolume volume(read, static_cast<std::uint64_t>(size));
  return dos::ReadFatLayout(volume).has_value();
}

// The geometry in a raw image's parameter block (DOS 2 and later).
std::optional<Geometry> RawGeometry(const std::string& path) {
  const std::optional<host::DisketteGeometry> g = host::RawImageGeometry(path);
  if (!g) return std::nullopt;
  return Geometry{.cylinders = g->cylinders,
                  .heads = g->heads,
                  .sectors = g->sectors,
                  .sector_bytes = g->sector_bytes};
}

// A raw image or floppy device, its bytes read once: they are the volume
// its files are read from and what the image's digest is made of. The form
// and geometry, when the caller did not know them, are found here too.
bool ReadRawImage(const Bytes& image, const DisketteSource& source, bool device,
                  DisketteRecord& record, std::string& error) {
  dos::MemoryVolume volume(image.span());
  if (!ReadVolume(volume, record, error)) return false;
  if (record.form.empty()) record.form = device ? "floppy device" : "raw image";
  if (!source.geometry) record.geometry = RawGeometry(source.path);
  record.image_bytes = image.size();
  record.image_sha256 = DigestOf(image.span());
  record.identity = "image:" + ToHex(*record.image_sha256);
  return true;
}

// An image in a container or archive: the reader holds its leading part (the
// boot sector, FATs and root directory), so the files' digests are had only
// when that part is the whole image; the image's own is made as the reader
// unpacks it.
bool ReadContainedImage(const DisketteSource& source, DisketteRecord& record, std::string& error) {
  const host::ContainerReader* reader = host::GetContainerReader(error);
  if (reader == nullptr) return false;
  host::ContainerRead read = reader->Read(
      source.path, {.index = source.member_index, .names_only = false, .digest = true});
  if (!read.error.empty() || read.images.size() != 1) {
    error = read.error.empty() ? "no diskette image in it" : read.error;
    return false;
  }
  const host::DisketteImage& image = read.images.front();
  if (record.form.empty()) {
    // "ImageDisk in a zip archive", "raw image in an xz file".
    const char* article = !read.form.empty() && read.form[0] == 'x' ? " in an " : " in a ";
    record.form = image.kind + (read.form.empty() ? "" : article + read.form);
  }
  if (record.member.empty()) record.member = image.member;
  if (!record.geometry && image.geometry.sectors != 0) {
    record.geometry = Geometry{.cylinders = image.geometry.cylinders,
                               .heads = image.geometry.heads,
                               .sectors = image.geometry.sectors,
                               .sector_bytes = image.geometry.sector_bytes};
  }
  dos::MemoryVolume volume(image.bytes, image.size);
  if (!ReadVolume(volume, record, error)) return false;
  record.image_bytes = image.size;
  // The reader digests the image as it unpacks it; an image held whole
  // (one without a parameter block) is digested here.
  if (image.sha256 || image.bytes.size() == image.size) {
    record.image_sha256 = image.sha256 ? *image.sha256 : DigestOf(image.bytes);
    record.identity = "image:" + ToHex(*record.image_sha256);
    return true;
  }
  // Written where the reader could not digest it (its bytes came out of
  // order over themselves): the file that holds it, and its place there.
  const std::optional<Bytes> file = ReadWhole(source.path, kMaxImageBytes * 16, error);
  if (!file) return false;
  record.identity = "file:" + ToHex(DigestOf(file->span())) + "#" +
                    std::to_string(source.member_index.value_or(0));
  return true;
}

}  // namespace

std::optional<DisketteSource> DriveDisketteSource(const std::string& path, const std::string& label,
                                                  std::string& error) {
  // What the drive holds is found as it is read: a path that holds no
  // diskette fails there.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  DisketteSource source;
  source.path = path;
  source.label = label;
  return source;
}

std::string Cp437Text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    dos::AppendUtf8(text, dos::Cp437ToUnicode(static_cast<std::uint8_t>(c)));
  }
  return text;
}

std::optional<DisketteRecord> ReadDiskette(const DisketteSource& source, std::string& error) {
  DisketteRecord record;
  record.label = source.label;
  if (source.volume) record.volume = Cp437Text(*source.volume);
  record.source = source.path;
  record.member = source.member;
  record.form = source.form;
  record.geometry = source.geometry;
  struct stat st {};
  if (::stat(source.path.c_str(), &st) != 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  bool read = false;
  if (S_ISDIR(st.st_mode)) {
    if (record.form.empty()) record.form = "folder";
    read = ReadFolder(source, record, error);
  } else if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
    // A raw image (its boot sector and root directory read as they stand)
    // is read whole, once: its volume is read from those bytes, and they
    // are digested. Anything else goes to the container reader.
    std::optional<Bytes> image;
    bool too_large = false;
    if (!source.member_index && (!S_ISREG(st.st_mode) || MayBeRawImage(source.path))) {
      image = ReadWhole(source.path, kMaxImageBytes, error, &too_large);
    }
    if (image) {
      dos::MemoryVolume volume(image->span());
      if (dos::ReadFatRoot(volume)) {
        read = ReadRawImage(*image, source, S_ISBLK(st.st_mode), record, error);
      } else if (S_ISREG(st.st_mode)) {
        read = ReadContainedImage(source, record, error);
      } else {
        error = "no readable FAT12 or FAT16 diskette in it";
      }
    } else if (!too_large && error.empty() && S_ISREG(st.st_mode)) {
      read = ReadContainedImage(source, record, error);
    } else if (too_large && S_ISREG(st.st_mode) &&
               !host::FatImageSource(source.path).ReadDirectory()) {
      error.clear();
      read = ReadContainedImage(source, record, error);
    }
  } else {
    error = "no readable FAT12 or FAT16 diskette in it";
  }
  if (!read) return std::nullopt;
  return record;
}

}  // namespace quentaro::catalogue
