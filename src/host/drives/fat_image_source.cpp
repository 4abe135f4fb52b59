/*
 * Reads FAT volumes straight from a file or block device. Each FatImageSource call builds its own
 * FileVolume, checks ok(), hands it to the FAT functions and closes the descriptor when the volume
 * goes out of scope. RawImageGeometry takes a separate path and needs just the first 512 bytes.
 * Failures come back as empty optionals without a reason.
 */
#include "host/drives/fat_image_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "dos/little_endian.h"
#include "host/drives/file_read.h"

namespace quentaro::host {

namespace {

// An image file or a block device, opened read-only. O_NONBLOCK keeps the
// open from waiting, for a pipe put where an image was expected and for a
// floppy drive without a diskette; reads from files and devices ignore it.
class FileVolume final : public dos::VolumeBytes {
 public:
  explicit FileVolume(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) return;
    struct stat st {};
    // The check is made on the open descriptor, so it applies to the very object that will be
    // read, even if the path changes meanwhile.
    if (::fstat(fd_, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
      Close();
      return;
    }
    // Seeking to the end also measures a block device, whose size st_size does not give.
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) {
      Close();
      return;
    }
    size_ = static_cast<std::uint64_t>(end);
  }
  ~FileVolume() override { Close(); }
  // A copy would close the same descriptor a second time.
  FileVolume(const FileVolume&) = delete;
  FileVolume& operator=(const FileVolume&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::uint64_t Size() const override { return size_; }

  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // offset is compared first so that size_ - offset cannot wrap. With size 1000 and offset 990,
    // a request for 20 bytes exceeds the 10 left and is refused.
    if (fd_ < 0 || offset > size_ || out.size() > size_ - offset) return false;
    return ReadFileAt(fd_, offset, out);
  }

 private:
  // Resetting to -1 makes ok() false and lets the destructor run after a constructor that has
  // already closed.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace

std::optional<std::vector<dos::DirEntry>> FatImageSource::ReadDirectory() {
  FileVolume volume(path_);
  if (!volume.ok()) return std::nullopt;
  return dos::ReadFatRoot(volume);
}

std::optional<std::uint64_t> FatImageSource::FreeBytes() {
  FileVolume volume(path_);
  if (!volume.ok()) return std::nullopt;
  return dos::ReadFatFreeBytes(volume);
}

std::optional<DisketteGeometry> RawImageGeometry(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::array<std::uint8_t, 512> boot{};
  const bool read = ::pread(fd, boot.data(), boot.size(), 0) == static_cast<ssize_t>(boot.size());
  ::close(fd);
  if (!read) return std::nullopt;
  DisketteGeometry g;
  g.sector_bytes = dos::Le16(boot, 11);
  g.sectors = dos::Le16(boot, 24);
  g.heads = dos::Le16(boot, 26);
  const std::uint32_t small_total = dos::Le16(boot, 19);
  const std::uint32_t total = small_total != 0 ? small_total : dos::Le32(boot, 32);
  // Tested before the division below, which would otherwise divide by zero.
  if (g.sectors == 0 || g.heads == 0 || g.sector_bytes == 0) return std::nullopt;
  // For example, 2880 sectors in all, 18 a track and 2 heads give 2880 / 36 = 80 cylinders; a
  // remainder is dropped.
  g.cylinders = total / (g.sectors * g.heads);
  return g;
}

}  // namespace quentaro::host
