// Every preset of the packers a diskette image comes from gives the image:
// gzip, bzip2 and xz from their fastest to their best (xz -9's 64 MiB
// dictionary, lone and in a tar), and 7-Zip's own levels for its 7z and
// zip archives. A method no library here decodes is named as unsupported,
// and a bound of the reader's reached is named as that bound: neither is
// called damage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containers/container_fixtures.h"
#include "containers/container_reader.h"
#include "host/drives/diskette_container.h"

namespace quentaro::containers {
namespace {

using test_support::HoldsImage;
using test_support::InDir;
using test_support::Quote;
using test_support::ReadBytes;
using test_support::TempDir;

class ArchivePresetsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("archive-presets");
    const TempDir& d = *dir_;
    test_support::MakeFixtureDisk(d, d / "raw.img", "TESTDISK", test_support::kFixtureFiles);
    InDir(d, "mkdir pack && cp raw.img pack/DISK.IMG");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // The file a shell command in pack/ makes as ../NAME.
  static std::string Make(const std::string& name, const std::string& command) {
    InDir(*dir_, "rm -f " + Quote(name) + " && cd pack && " + command);
    return *dir_ / name;
  }

  static TempDir* dir_;
};

TempDir* ArchivePresetsTest::dir_ = nullptr;

TEST_F(ArchivePresetsTest, EveryPresetOfEveryPackerGivesTheImage) {
  struct Case {
    std::string name;
    std::string file;
  };
  std::vector<Case> cases;
  for (int level = 1; level <= 9; ++level) {
    const std::string n = std::to_string(level);
    cases.push_back(
        {"gzip -" + n, Make("g" + n + ".gz", "gzip -" + n + " -c DISK.IMG > ../g" + n + ".gz")});
    cases.push_back({"bzip2 -" + n,
                     Make("b" + n + ".bz2", "bzip2 -" + n + " -c DISK.IMG > ../b" + n + ".bz2")});
  }
  for (const std::string preset : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "9e"}) {
    cases.push_back(
        {"xz -" + preset,
         Make("x" + preset + ".xz", "xz -" + preset + " -c DISK.IMG > ../x" + preset + ".xz")});
  }
  cases.push_back({"lzma -9", Make("l9.lzma", "xz --format=lzma -9 -c DISK.IMG > ../l9.lzma")});
  cases.push_back({"tar, xz -9", Make("t9.txz", "tar cf - DISK.IMG | xz -9 > ../t9.txz")});
  cases.push_back({"tar, bzip2 -9", Make("t9.tbz", "tar cf - DISK.IMG | bzip2 -9 > ../t9.tbz")});
  for (int level = 0; level <= 9; ++level) {
    const std::string n = std::to_string(level);
    cases.push_back(
        {"7z -mx=" + n, Make("s" + n + ".7z", "7z a -bd -mx=" + n + " ../s" + n + ".7z DISK.IMG")});
    cases.push_back(
        {"7z -tzip -mx=" + n,
         Make("z" + n + ".zip", "7z a -bd -tzip -mx=" + n + " ../z" + n + ".zip DISK.IMG")});
  }
  const std::vector<std::uint8_t> raw = ReadBytes(*dir_ / "raw.img");
  for (const Case& c : cases) {
    const host::ContainerRead read = ReadContainer(c.file, {});
    EXPECT_EQ(read.error, "") << "case: " << c.name;
    ASSERT_EQ(read.images.size(), 1u) << "case: " << c.name;
    EXPECT_TRUE(HoldsImage(read.images[0], raw)) << "case: " << c.name;
  }
}

TEST_F(ArchivePresetsTest, AMethodNoLibraryDecodesIsUnsupportedAndABoundReachedIsNamed) {
  // 1.1 GB of zeros before the image in a compressed tar: the walk to it
  // stops at the bytes it may unpack.
  InDir(*dir_, "truncate -s 1100M pack/ZEROS");
  const std::string past_bound =
      Make("past.tgz", "tar cf - ZEROS DISK.IMG | gzip -1 > ../past.tgz");
  InDir(*dir_, "rm pack/ZEROS");
  struct Case {
    const char* name;
    std::string file;
    const char* error;
  };
  const Case cases[] = {
      {"zip, Deflate64", Make("d64.zip", "7z a -bd -tzip -mm=Deflate64 ../d64.zip DISK.IMG"),
       "DISK.IMG in the zip archive: unsupported method Deflate64 (method 9)"},
      {"7z, Deflate64", Make("d64.7z", "7z a -bd -m0=Deflate64 ../d64.7z DISK.IMG"),
       "DISK.IMG in the 7z archive: unsupported method Deflate64"},
      {"tar.gz, the image past 1 GiB", past_bound,
       "the tar archive (gzip) reaches a bound of its reading: it unpacks to more than 1 GiB"},
  };
  for (const Case& c : cases) {
    for (const bool names_only : {false, true}) {
      const host::ContainerRead read =
          ReadContainer(c.file, {.index = std::nullopt, .names_only = names_only});
      EXPECT_EQ(read.error, c.error) << "names only " << names_only << " case: " << c.name;
      EXPECT_TRUE(read.images.empty()) << "case: " << c.name;
    }
  }
}

}  // namespace
}  // namespace quentaro::containers
