// Reading containers ahead: while the background reading of a drive's file
// runs, its files are listed as soon as the reader tells of the image's
// leading part, but the free space (asked before every label job) waits for
// the whole reading, whose verdict then stands. Raw images and folders are
// never read ahead.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "host/drives/diskette_container.h"
#include "host/drives/fat_image_source.h"
#include "support/drive_test_support.h"

namespace quentaro::host {
namespace {

using test_support::TempDir;

// A reader that tells of the raw image as a first look, then holds its
// answer (a damaged archive) until the test lets it go.
class HeldReader final : public ContainerReader {
 public:
  explicit HeldReader(std::vector<std::uint8_t> raw) : raw_(std::move(raw)) {}

  ContainerRead Read(const std::string& path, const ImageChoice& choice) const override {
    {
      const std::lock_guard lock(mutex_);
      paths_.push_back(path);
      if (choice.leading_part != nullptr) ++first_looks_;
    }
    if (choice.leading_part != nullptr) {
      DisketteImage image;
      image.kind = "raw image";
      image.bytes = raw_;
      image.size = raw_.size();
      choice.leading_part(choice.context, image);
      released_.wait();
    }
    ContainerRead read;
    read.form = "zip archive";
    read.error = "damaged zip archive: CRC error";
    return read;
  }

  void Release() { release_.set_value(); }
  std::vector<std::string> Paths() const {
    const std::lock_guard lock(mutex_);
    return paths_;
  }
  int FirstLooks() const {
    const std::lock_guard lock(mutex_);
    return first_looks_;
  }

 private:
  std::vector<std::uint8_t> raw_;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  mutable std::mutex mutex_;
  mutable std::vector<std::string> paths_;
  mutable int first_looks_ = 0;
};

TEST(ContainerPrefetchTest, TheListingWaitsForTheLeadingPartAndTheFreeSpaceForTheVerdict) {
  const TempDir dir;
  const std::string raw = dir / "raw.img";
  test_support::MakeImage(raw, "-F 12 -n PREFETCH", 1440);
  test_support::WriteText(dir / "README.TXT", "read me\n");
  test_support::Mcopy(raw, dir / "README.TXT", "README.TXT");
  const std::string archive = dir / "disk.zip";
  test_support::WriteText(archive, "no FAT volume: the reader says what it is\n");

  HeldReader reader(test_support::ReadBytes(raw));
  UseContainerReader(&reader);
  PrefetchContainers({raw, archive, dir.path()});

  ContainerSource source(archive);
  auto listing = std::async(std::launch::async, [&] { return source.ReadDirectory(); });
  const bool listed = listing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  reader.Release();
  ASSERT_TRUE(listed) << "the listing waited for the whole reading";
  const auto entries = listing.get();
  const auto expected = FatImageSource(raw).ReadDirectory();
  ASSERT_TRUE(entries && expected);
  ASSERT_EQ(entries->size(), expected->size());
  for (std::size_t i = 0; i < entries->size(); ++i) {
    EXPECT_EQ((*entries)[i].name, (*expected)[i].name);
  }

  // The free space waits for the verdict, and every reading after has it.
  EXPECT_EQ(source.FreeBytes(), std::nullopt);
  EXPECT_EQ(source.LastProblem(), "damaged zip archive: CRC error");
  EXPECT_EQ(source.ReadDirectory(), std::nullopt);
  WaitForPrefetch();
  UseContainerReader(nullptr);

  // Only the file that is neither a raw image nor a folder was read ahead,
  // once; the readings after were readings of their own.
  const std::vector<std::string> paths = reader.Paths();
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths, (std::vector<std::string>{archive, archive, archive}));
  EXPECT_EQ(reader.FirstLooks(), 1);
}

}  // namespace
}  // namespace quentaro::host
