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

}  // namespace

std::unique_ptr<DriveSource> OpenDriveSource(const std::string& path) {
  return std::make_unique<PathSource>(path);
}

}  // namespace quentaro::platform
