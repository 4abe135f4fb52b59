// Archives of many images read as quentaro-label reads them: the images
// named, then each asked for by its index in the archive's order (twice, as
// a label job reads a drive's directory and its free space). Every form
// reaches each image from the one before it, so the member headers looked
// at grow with the images, not with their square; an image asked for out of
// order, or a file replaced between readings, still gives the right image.
#include <gtest/gtest.h>
#include <nettle/sha2.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "containers/container_fixtures.h"
#include "containers/container_reader.h"
#include "host/drives/diskette_container.h"

namespace quentaro::containers {
namespace {

using test_support::InDir;
using test_support::Quote;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

constexpr std::size_t kImages = 300;
constexpr std::size_t kVolumeLabelAt = 43;  // in a DOS 4 boot sector

// The volume label the boot sector of image i carries: "IMG0042    ".
std::string LabelOf(std::size_t i) {
  char text[16];
  std::snprintf(text, sizeof text, "IMG%04zu    ", i);
  return text;
}

std::string BootLabel(const host::DisketteImage& image) {
  if (image.bytes.size() < kVolumeLabelAt + 11) return "(short)";
  return std::string(image.bytes.begin() + kVolumeLabelAt,
                     image.bytes.begin() + kVolumeLabelAt + 11);
}

host::ContainerRead Image(const std::string& path, std::size_t index) {
  return ReadContainer(path, {.index = index, .names_only = false});
}

class ArchiveScaleTest : public ::testing::Test {
 protected:
  // many/ holds kImages small diskettes (160 KB), each with its own boot
  // sector's volume label, and a text file between every tenth.
  static void SetUpTestSuite() {
    dir_ = new TempDir("archive-scale");
    const TempDir& d = *dir_;
    test_support::MakeImage(d / "small.img", "-F 12 -n SMALL", 160);
    const std::vector<std::uint8_t> small = ReadBytes(d / "small.img");
    InDir(d, "mkdir many");
    for (std::size_t i = 0; i < kImages; ++i) {
      std::vector<std::uint8_t> image = small;
      const std::string label = LabelOf(i);
      std::copy(label.begin(), label.end(), image.begin() + kVolumeLabelAt);
      char name[32];
      std::snprintf(name, sizeof name, "many/D%04zu.IMG", i);
      WriteBytes(d / name, image);
      if (i % 10 == 0) WriteBytes(d / (std::string(name) + ".TXT"), {'n', 'o', 't', 'e', '\n'});
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string Make(const std::string& name, const std::string& command) {
    InDir(*dir_, "rm -f " + Quote(name) + " && cd many && " + command);
    return *dir_ / name;
  }

  static TempDir* dir_;
};

TempDir* ArchiveScaleTest::dir_ = nullptr;

TEST_F(ArchiveScaleTest, EveryImageOfAnArchiveOfManyIsReachedFromTheOneBefore) {
  struct Case {
    const char* name;
    std::string archive;
  };
  const Case cases[] = {
      {"zip, deflated", Make("many.zip", "zip -q ../many.zip *")},
      {"zip, stored", Make("stored.zip", "zip -q -0 ../stored.zip *")},
      {"zip, LZMA (libarchive's)", Make("lzma.zip", "7z a -bd -tzip -mm=LZMA ../lzma.zip *")},
      {"7z, solid", Make("many.7z", "7z a -bd -ms=on ../many.7z *")},
      {"tar", Make("many.tar", "tar cf ../many.tar *")},
      {"tar.gz", Make("many.tgz", "tar czf ../many.tgz *")},
      {"tar.xz", Make("many.txz", "tar cJf ../many.txz *")},
  };
  for (const Case& c : cases) {
    const std::uint64_t before = MemberVisits();
    const host::ContainerRead names =
        ReadContainer(c.archive, {.index = std::nullopt, .names_only = true});
    ASSERT_EQ(names.images.size(), kImages) << names.error << " case: " << c.name;
    for (std::size_t i = 0; i < kImages; ++i) {
      for (int again = 0; again < 2; ++again) {
        const host::ContainerRead read = Image(c.archive, i);
        ASSERT_EQ(read.images.size(), 1u) << read.error << " image " << i << " case: " << c.name;
        ASSERT_EQ(BootLabel(read.images[0]), LabelOf(i)) << "case: " << c.name;
        ASSERT_EQ(read.images[0].member, names.images[i].member) << "case: " << c.name;
        ASSERT_EQ(read.images[0].size, 163840u) << "case: " << c.name;
      }
    }
    // The listing walks the archive twice (the whole reading it tries
    // first, then the names), the images once: 330 members each time.
    // Reaching every image from the archive's start would be 50,000.
    const std::uint64_t visits = MemberVisits() - before;
    EXPECT_LE(visits, 4 * (kImages + kImages / 10)) << "case: " << c.name;
    EXPECT_GE(visits, kImages) << "case: " << c.name;
  }
}

TEST_F(ArchiveScaleTest, AnImageAskedForOutOfOrderOrInAReplacedFileIsStillTheRightOne) {
  const std::string zip = Make("order.zip", "zip -q ../order.zip D000?.IMG");
  const std::string tar = Make("order.tar", "tar cf ../order.tar D001?.IMG");
  struct Case {
    const char* name;
    std::string path;
    std::size_t first;
    std::size_t then;
    std::size_t label_base;
  };
  const Case cases[] = {
      {"backwards in a zip", zip, 7, 2, 0},
      {"forwards past images in a zip", zip, 1, 8, 0},
      {"the same again in a tar", tar, 4, 4, 10},
      {"backwards in a tar", tar, 9, 0, 10},
  };
  for (const Case& c : cases) {
    const host::ContainerRead first = Image(c.path, c.first);
    ASSERT_EQ(first.images.size(), 1u) << first.error << " case: " << c.name;
    EXPECT_EQ(BootLabel(first.images[0]), LabelOf(c.label_base + c.first)) << "case: " << c.name;
    const host::ContainerRead then = Image(c.path, c.then);
    ASSERT_EQ(then.images.size(), 1u) << then.error << " case: " << c.name;
    EXPECT_EQ(BootLabel(then.images[0]), LabelOf(c.label_base + c.then)) << "case: " << c.name;
  }
  const host::ContainerRead past = Image(zip, 10);
  EXPECT_EQ(past.error, "the zip archive holds only 10 diskette image(s)");

  // Image 3 of a file, which is then rewritten in place with another
  // archive: image 4 is the new file's, and so is image 3 asked again.
  const std::string path = *dir_ / "replaced.zip";
  InDir(*dir_, "cp order.zip replaced.zip");
  ASSERT_EQ(BootLabel(Image(path, 3).images.at(0)), LabelOf(3));
  Make("new.zip", "zip -q ../new.zip D002?.IMG");
  InDir(*dir_, "cat new.zip > replaced.zip");
  const host::ContainerRead fourth = Image(path, 4);
  ASSERT_EQ(fourth.images.size(), 1u) << fourth.error;
  EXPECT_EQ(BootLabel(fourth.images[0]), LabelOf(24));
  EXPECT_EQ(BootLabel(Image(path, 3).images.at(0)), LabelOf(23));
}

// A run that records what it labels asks for each image again with its
// digest, after the label job has read it without: the first image is read
// again for it, every later one comes with its digest from the one reading
// (the reader goes on making them), and the archive is still walked once.
TEST_F(ArchiveScaleTest, ImagesAskedForAgainWithTheirDigestsAreStillReadOnce) {
  struct Case {
    const char* name;
    std::string archive;
  };
  const Case cases[] = {
      {"zip", Make("digests.zip", "zip -q ../digests.zip D00??.IMG")},
      {"7z, solid", Make("digests.7z", "7z a -bd -ms=on ../digests.7z D00??.IMG")},
      {"tar.gz", Make("digests.tgz", "tar czf ../digests.tgz D00??.IMG")},
  };
  constexpr std::size_t kCount = 100;
  for (const Case& c : cases) {
    const std::uint64_t before = MemberVisits();
    for (std::size_t i = 0; i < kCount; ++i) {
      ASSERT_EQ(Image(c.archive, i).images.size(), 1u) << "image " << i << " case: " << c.name;
      const host::ContainerRead read =
          ReadContainer(c.archive, {.index = i, .names_only = false, .digest = true});
      ASSERT_EQ(read.images.size(), 1u) << read.error << " image " << i << " case: " << c.name;
      ASSERT_TRUE(read.images[0].sha256) << "image " << i << " case: " << c.name;
      char name[32];
      std::snprintf(name, sizeof name, "many/D%04zu.IMG", i);
      const std::vector<std::uint8_t> raw = ReadBytes(*dir_ / name);
      sha256_ctx context;
      sha256_init(&context);
      sha256_update(&context, raw.size(), raw.data());
      std::array<std::uint8_t, 32> expected{};
      sha256_digest(&context, expected.size(), expected.data());
      EXPECT_EQ(*read.images[0].sha256, expected) << "image " << i << " case: " << c.name;
    }
    // Once through the archive, and the first image a second time; from
    // its start for every image it would be 5,050.
    const std::uint64_t visits = MemberVisits() - before;
    EXPECT_LE(visits, 2 * kCount + 10) << "case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::containers
