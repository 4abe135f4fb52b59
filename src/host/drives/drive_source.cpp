#include "host/drives/drive_source.h"

#include <sys/stat.h>

#include "host/drives/diskette_container.h"
#include "host/drives/fat_image_source.h"
#include "host/drives/folder_source.h"

namespace quentaro::host {

namespace {

// Decides at every read what the path now is, so a folder replaced by an
// image (or a path that has gone) reads as what is there now.
class PathSource final : public DriveSource {
 public:
  explicit PathSource(std::string path) : path_(std::move(path)) {}

  std::optional<std::vector<dos::DirEntry>> ReadDirectory() override {
    problem_.clear();
    if (IsFolder()) return FolderSource(path_).ReadDirectory();
    if (auto entries = FatImageSource(path_).ReadDirectory()) return entries;
    if (!IsFile()) return std::nullopt;
    ContainerSource container(path_);
    auto entries = container.ReadDirectory();
    problem_ = container.LastProblem();
    return entries;
  }

  std::optional<std::uint64_t> FreeBytes() override {
    problem_.clear();
    if (IsFolder()) return FolderSource(path_).FreeBytes();
    if (auto bytes = FatImageSource(path_).FreeBytes()) return bytes;
    if (!IsFile()) return std::nullopt;
    ContainerSource container(path_);
    auto bytes = container.FreeBytes();
    problem_ = container.LastProblem();
    return bytes;
  }

  std::string LastProblem() const override { return problem_; }

 private:
  bool IsFolder() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  // Only a regular file that is no raw image may be a container; a device
  // without a medium is just an empty drive.
  bool IsFile() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  std::string path_;
  std::string problem_;
};

class ReadOnceSource final : public DriveSource {
 public:
  ReadOnceSource(std::vector<dos::DirEntry> entries, std::uint64_t free_bytes)
      : entries_(std::move(entries)), free_bytes_(free_bytes) {}
  std::optional<std::vector<dos::DirEntry>> ReadDirectory() override { return entries_; }
  std::optional<std::uint64_t> FreeBytes() override { return free_bytes_; }

 private:
  std::vector<dos::DirEntry> entries_;
  std::uint64_t free_bytes_;
};

}  // namespace

std::unique_ptr<DriveSource> ReadDriveOnce(DriveSource& source) {
  std::optional<std::vector<dos::DirEntry>> entries = source.ReadDirectory();
  if (!entries) return nullptr;
  const std::optional<std::uint64_t> free_bytes = source.FreeBytes();
  if (!free_bytes) return nullptr;
  return std::make_unique<ReadOnceSource>(std::move(*entries), *free_bytes);
}

std::unique_ptr<DriveSource> OpenDriveSource(const std::string& path) {
  return std::make_unique<PathSource>(path);
}

}  // namespace quentaro::host
