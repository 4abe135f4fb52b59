#include "platform/drive_source.h"

#include <sys/stat.h>

#include "platform/fat_image_source.h"
#include "platform/folder_source.h"

namespace quentaro::platform {

namespace {

// Decides at every read what the path now is, so a folder replaced by an
// image (or a path that has gone) reads as what is there now.
class PathSource final : public DriveSource {
 public:
  explicit PathSource(std::string path) : path_(std::move(path)) {}

  std::optional<std::vector<DirEntry>> ReadDirectory() override {
    if (IsFolder()) return FolderSource(path_).ReadDirectory();
    return FatImageSource(path_).ReadDirectory();
  }

  std::optional<std::uint64_t> FreeBytes() override {
    if (IsFolder()) return FolderSource(path_).FreeBytes();
    return FatImageSource(path_).FreeBytes();
  }

 private:
  bool IsFolder() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  std::string path_;
};

class ReadOnceSource final : public DriveSource {
 public:
  ReadOnceSource(std::vector<DirEntry> entries, std::uint64_t free_bytes)
      : entries_(std::move(entries)), free_bytes_(free_bytes) {}
  std::optional<std::vector<DirEntry>> ReadDirectory() override { return entries_; }
  std::optional<std::uint64_t> FreeBytes() override { return free_bytes_; }

 private:
  std::vector<DirEntry> entries_;
  std::uint64_t free_bytes_;
};

}  // namespace

std::unique_ptr<DriveSource> ReadDriveOnce(DriveSource& source) {
  std::optional<std::vector<DirEntry>> entries = source.ReadDirectory();
  if (!entries) return nullptr;
  const std::optional<std::uint64_t> free_bytes = source.FreeBytes();
  if (!free_bytes) return nullptr;
  return std::make_unique<ReadOnceSource>(std::move(*entries), *free_bytes);
}

std::unique_ptr<DriveSource> OpenDriveSource(const std::string& path) {
  return std::make_unique<PathSource>(path);
}

}  // namespace quentaro::platform
