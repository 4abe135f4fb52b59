// 7z and tar archives and lone compressed files, read through the container
// reader's entry as a drive reads them: 7z (p7zip) and tar in every method,
// form and compression they write give the image they hold, passing over
// the other members (text, programs, folders, links); several images are
// named in the archive's order; encrypted, damaged, hostile and oversized
// archives each give their message; and a file of no form is not taken for
// one.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "containers/container_fixtures.h"
#include "containers/container_reader.h"
#include "containers/limits.h"
#include "dos/little_endian.h"
#include "host/drives/diskette_container.h"

namespace quentaro::containers {
namespace {

using test_support::Capture;
using test_support::HoldsImage;
using test_support::InDir;
using test_support::Quote;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kNotAnImage =
    "no readable FAT12 or FAT16 diskette in it, and no container or archive that holds one";

// The images' names a listing gives, in its order.
std::vector<std::string> Members(const host::ContainerRead& read) {
  std::vector<std::string> names;
  for (const host::DisketteImage& image : read.images) names.push_back(image.member);
  return names;
}

host::ContainerRead Names(const std::string& path) {
  return ReadContainer(path, {.index = std::nullopt, .names_only = true});
}

// pack/ holds what the archives pack: the 1.44 MB diskette DISK.IMG and a
// second one, OTHER.IMG; a program (which 7z puts under its BCJ filter),
// text, an empty file, a folder with a file in it, a symbolic link to the
// image and, for tar, a hard link to it.
class ArchiveReadingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("archive-reading");
    const TempDir& d = *dir_;
    test_support::MakeFixtureDisk(d, d / "raw.img", "TESTDISK", test_support::kFixtureFiles);
    test_support::MakeFixtureDisk(d, d / "other.img", "OTHERDISK", {"OTHER.COM"});
    InDir(d,
          "mkdir -p pack/FOLDER && cp raw.img pack/DISK.IMG && cp other.img pack/OTHER.IMG && "
          "cp /bin/ls pack/TOOL.ELF && seq 1 20000 > pack/README.TXT && : > pack/EMPTY.TXT && "
          "echo note > pack/FOLDER/NOTE.TXT && ln -s DISK.IMG pack/LINK.IMG");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string Path(const std::string& name) { return *dir_ / name; }

  // The file a shell command in pack/ makes as ../NAME.
  static std::string Make(const std::string& name, const std::string& command) {
    InDir(*dir_, "rm -f " + Quote(name) + " && cd pack && " + command);
    return Path(name);
  }

  // The 7z archive 7z makes of names in pack/ with options.
  static std::string Make7z(const std::string& options, const std::string& names) {
    static int count = 0;
    // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    const std::string name = "a" + std::to_string(++count) + ".7z";
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
    return Make(name, "7z a -bd " + options + " ../" + name + " " + names);
  }

  static std::vector<std::uint8_t> Raw() { return ReadBytes(Path("raw.img")); }

  static TempDir* dir_;
};

TempDir* ArchiveReadingTest::dir_ = nullptr;

TEST_F(ArchiveReadingTest, EverySevenZipMethodGivesTheImageAndPassesOverTheRest) {
  struct Case {
    const char* name;
    const char* options;
    const char* method;  // as 7z lists it, to be sure the archive uses it
  };
  // clang-format off
  const Case cases[] = {
      {"LZMA2, BCJ on the program", "",                      "BCJ LZMA2"},
      {"LZMA",                      "-m0=LZMA",              "BCJ LZMA:"},
      {"Copy, BCJ over it",         "-m0=Copy",              "BCJ Copy"},
      {"BZip2, BCJ over it",        "-m0=BZip2",             "BCJ BZip2"},
      {"Deflate, BCJ over it",      "-m0=Deflate",           "BCJ Deflate"},
      {"BCJ over LZMA, one folder", "-m0=BCJ -m1=LZMA",      "BCJ LZMA:"},
      {"Delta over LZMA2",          "-m0=Delta:4 -m1=LZMA2", "Delta:4 LZMA2"},
      {"header not packed",         "-mhc=off",              "LZMA2"},
      {"not solid",                 "-ms=off",               "LZMA2"},
      {"PPMd",                      "-m0=PPMd",              "PPMD"},
      {"BCJ2",                      "-mf=BCJ2",              "BCJ2"},
  };
  // clang-format on
  const Bytes raw = Raw();
  for (const Case& c : cases) {
    const std::string archive =
        Make7z(c.options, "README.TXT TOOL.ELF EMPTY.TXT FOLDER LINK.IMG DISK.IMG");
    const std::string methods = Capture("7z l -slt " + Quote(archive) + " | grep '^Method = '");
    ASSERT_NE(methods.find(c.method), std::string::npos) << methods << "case: " << c.name;
    const host::ContainerRead read = ReadContainer(archive, {});
    EXPECT_EQ(read.error, "") << "case: " << c.name;
    EXPECT_EQ(read.form, "7z archive") << "case: " << c.name;
    ASSERT_EQ(read.images.size(), 1u) << "case: " << c.name;
    EXPECT_EQ(read.images[0].kind, "raw image") << "case: " << c.name;
    EXPECT_EQ(read.images[0].member, "DISK.IMG") << "case: " << c.name;
    EXPECT_TRUE(HoldsImage(read.images[0], raw)) << "case: " << c.name;
    // The link to the image is no second image.
    EXPECT_EQ(Members(Names(archive)), std::vector<std::string>{"DISK.IMG"}) << "case: " << c.name;
  }
}

TEST_F(ArchiveReadingTest, EveryTarFormAndCompressionGivesTheImageAndPassesOverTheRest) {
  // FOLDER and its file, the links and the empty file come before the
  // image; HARD.IMG, a hard link to it, after it.
  InDir(*dir_, "cd pack && ln -f DISK.IMG HARD.IMG");
  const std::string tar = "tar --owner=0 --group=0 ";
  const std::string list = " FOLDER README.TXT LINK.IMG EMPTY.TXT DISK.IMG HARD.IMG";
  struct Case {
    const char* name;
    const char* form;
    std::string command;
  };
  const Case cases[] = {
      {"ustar", "tar archive", tar + "--format=ustar -cf ../out.tar" + list},
      {"gnu", "tar archive", tar + "--format=gnu -cf ../out.tar" + list},
      {"pax", "tar archive", tar + "--format=pax -cf ../out.tar" + list},
      {"v7", "tar archive", tar + "--format=v7 -cf ../out.tar" + list},
      {"czf", "tar archive (gzip)", tar + "-czf ../out.tar" + list},
      {"cJf", "tar archive (xz)", tar + "-cJf ../out.tar" + list},
      {"cjf", "tar archive (bzip2)", tar + "-cjf ../out.tar" + list},
      {"lzma", "tar archive (lzma)", tar + "-cf - " + list + " | xz --format=lzma > ../out.tar"},
  };
  const Bytes raw = Raw();
  for (const Case& c : cases) {
    const std::string archive = Make("out.tar", c.command);
    const host::ContainerRead read = ReadContainer(archive, {});
    EXPECT_EQ(read.error, "") << "case: " << c.name;
    EXPECT_EQ(read.form, c.form) << "case: " << c.name;
    ASSERT_EQ(read.images.size(), 1u) << "case: " << c.name;
    EXPECT_EQ(read.images[0].member, "DISK.IMG") << "case: " << c.name;
    EXPECT_TRUE(HoldsImage(read.images[0], raw)) << "case: " << c.name;
    EXPECT_EQ(Members(Names(archive)), std::vector<std::string>{"DISK.IMG"}) << "case: " << c.name;
  }
}

// A compressed stream is a tar when its first header's checksum holds in
// any way tars have written it: after spaces, in eight digits without an
// end, or summed over signed bytes; a sum that fails, or a field that is
// no octal number, makes it a lone file.
TEST_F(ArchiveReadingTest, ACompressedTarIsToldByItsFirstChecksumAsTarsWroteIt) {
  const Bytes tar = ReadBytes(Make("sum.tar", "tar --format=ustar -cf ../sum.tar DISK.IMG"));
  constexpr std::size_t kSumAt = 148;
  // The header's sum with its checksum field counted as spaces.
  const auto sum = [](const Bytes& header, bool signed_bytes) {
    int total = 0;
    for (std::size_t i = 0; i < 512; ++i) {
      const bool field = i >= kSumAt && i < kSumAt + 8;
      total += field ? ' ' : signed_bytes ? static_cast<std::int8_t>(header[i]) : header[i];
    }
    return total;
  };
  const auto with_field = [&](Bytes bytes, const std::string& field) {
    EXPECT_EQ(field.size(), 8u) << field;
    std::copy(field.begin(), field.end(), bytes.begin() + kSumAt);
    return bytes;
  };
  const auto octal = [](int value, const char* format) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return std::string(text);
  };
  Bytes high = tar;
  high[500] = 0xE9;  // in the header's unused tail: only a signed sum differs
  struct Case {
    const char* name;
    Bytes bytes;
    const char* form;
  };
  const Case cases[] = {
      {"as tar writes it", tar, "tar archive (gzip)"},
      {"after spaces", with_field(tar, octal(sum(tar, false), "  %05o") + std::string(1, '\0')),
       "tar archive (gzip)"},
      {"eight digits", with_field(tar, octal(sum(tar, false), "%08o")), "tar archive (gzip)"},
      {"signed bytes", with_field(high, octal(sum(high, true), "%06o") + std::string("\0 ", 2)),
       "tar archive (gzip)"},
      {"one off", with_field(tar, octal(sum(tar, false) + 1, "%07o") + std::string(1, '\0')),
       "gzip file"},
      {"no octal number", with_field(tar, octal(sum(tar, false), "%06o") + std::string("\0x", 2)),
       "gzip file"},
  };
  for (const Case& c : cases) {
    WriteBytes(Path("sum.tar"), c.bytes);
    InDir(*dir_, "gzip -n -c sum.tar > sum.tgz");
    const host::ContainerRead read = ReadContainer(Path("sum.tgz"), {});
    EXPECT_EQ(read.form, c.form) << "case: " << c.name;
    if (std::string(c.form) == "gzip file") {
      EXPECT_EQ(read.error, "the gzip file holds no diskette image") << "case: " << c.name;
    } else {
      ASSERT_EQ(read.images.size(), 1u) << read.error << " case: " << c.name;
      EXPECT_EQ(read.images[0].member, "DISK.IMG") << "case: " << c.name;
      EXPECT_TRUE(HoldsImage(read.images[0], Raw())) << "case: " << c.name;
    }
  }
}

TEST_F(ArchiveReadingTest, AnImageUnderANameLongerThanATarHeaderHoldsIsNamedInFull) {
  const std::string deep =
      "a-folder-whose-name-is-long/and-another-folder-below-it-that-is-long-too";
  const std::string path =
      deep +
      "/DISKETTE-IMAGE-WITH-A-NAME-LONGER-THAN-ANY-USTAR-NAME-FIELD-CAN-HOLD-ON-ITS-OWN-AT-ALL.IMG";
  // A link whose target is as long comes first: GNU keeps that in a member
  // of its own ('K'), pax in a linkpath record.
  InDir(*dir_, "cd pack && mkdir -p " + deep + " && cp DISK.IMG " + path + " && ln -sf " + path +
                   " LONG-LINK");
  struct Case {
    const char* name;
    std::string command;
  };
  const std::string list = " README.TXT LONG-LINK " + path + " EMPTY.TXT";
  // GNU keeps the name in a member of its own ('L'), pax in a path record
  // ('x'), after a global header ('g') here; ustar splits a long folder
  // path into its prefix.
  const Case cases[] = {
      {"gnu", "tar --format=gnu -cf ../long.tar" + list},
      {"pax", "tar --format=pax --pax-option=comment=hello -cf ../long.tar" + list},
      {"pax gzip", "tar --format=pax -czf ../long.tar" + list},
      {"ustar prefix", "tar --format=ustar -cf ../long.tar README.TXT " + path + " EMPTY.TXT"},
  };
  for (const Case& c : cases) {
    const host::ContainerRead read = ReadContainer(Make("long.tar", c.command), {});
    EXPECT_EQ(read.error, "") << "case: " << c.name;
    ASSERT_EQ(read.images.size(), 1u) << "case: " << c.name;
    EXPECT_EQ(read.images[0].member, path) << "case: " << c.name;
    EXPECT_TRUE(HoldsImage(read.images[0], Raw())) << "case: " << c.name;
  }
}

TEST_F(ArchiveReadingTest, SeveralImagesAreNamedInTheArchivesOrderAndEachCanBeChosen) {
  const std::string images = "README.TXT DISK.IMG LINK.IMG OTHER.IMG";
  struct Case {
    const char* name;
    std::string archive;
    const char* form;
  };
  const Case cases[] = {
      {"7z, solid", Make7z("-ms=on", images), "7z archive"},
      {"7z, not solid", Make7z("-ms=off", images), "7z archive"},
      {"tar", Make("two.tar", "tar cf ../two.tar " + images), "tar archive"},
      {"tar.xz", Make("two.txz", "tar cJf ../two.txz " + images), "tar archive (xz)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Members(Names(c.archive)), (std::vector<std::string>{"DISK.IMG", "OTHER.IMG"}))
        << "case: " << c.name;
    const host::ContainerRead only = ReadContainer(c.archive, {});
    EXPECT_TRUE(only.images.empty()) << "case: " << c.name;
    EXPECT_EQ(only.error, std::string("the ") + c.form +
                              " holds 2 diskette images: DISK.IMG, OTHER.IMG "
                              "(quentaro-label labels each of them)")
        << "case: " << c.name;
    // The second image is reached past the first, unpacked and dropped in
    // a solid 7z.
    const host::ContainerRead second = ReadContainer(c.archive, {.index = 1, .names_only = false});
    ASSERT_EQ(second.images.size(), 1u) << second.error << " case: " << c.name;
    EXPECT_EQ(second.images[0].member, "OTHER.IMG") << "case: " << c.name;
    EXPECT_TRUE(HoldsImage(second.images[0], ReadBytes(Path("other.img")))) << "case: " << c.name;
    const host::ContainerRead first = ReadContainer(c.archive, {.index = 0, .names_only = false});
    ASSERT_EQ(first.images.size(), 1u) << first.error << " case: " << c.name;
    EXPECT_TRUE(HoldsImage(first.images[0], Raw())) << "case: " << c.name;
  }
}

// A tar's sparse member (GNU's and pax's forms) is unfolded: its holes are
// the zeros of the image's unused sectors, root directory included.
TEST_F(ArchiveReadingTest, ASparseImageInATarReadsAsTheImage) {
  for (const char* format : {"gnu", "pax"}) {
    const host::ContainerRead read =
        ReadContainer(Make("sparse.tar", std::string("tar -S --format=") + format +
                                             " -cf ../sparse.tar README.TXT DISK.IMG"),
                      {});
    EXPECT_EQ(read.error, "") << "format " << format;
    ASSERT_EQ(read.images.size(), 1u) << "format " << format;
    EXPECT_TRUE(HoldsImage(read.images[0], Raw())) << "format " << format;
  }
}

TEST_F(ArchiveReadingTest, EncryptedDamagedAndOversizedArchivesGiveTheirMessage) {
  InDir(*dir_, "cd pack && head -c 100M /dev/zero > ZEROS");
  const std::string locked = Make7z("-psecret", "README.TXT DISK.IMG");
  const std::string hidden = Make7z("-psecret -mhe=on", "DISK.IMG");
  const std::string big_7z = Make7z("", "ZEROS");
  const std::string big_tar = Make("big.tar", "tar -S -cf ../big.tar ZEROS");
  const std::string copy = Make7z("-m0=Copy -mhc=off", "DISK.IMG README.TXT");
  const std::string packed = Make7z("", "DISK.IMG README.TXT");
  InDir(*dir_, "rm pack/ZEROS");
  const Bytes copy_bytes = ReadBytes(copy);
  const Bytes packed_bytes = ReadBytes(packed);
  // The archive with its bytes from keep on cut off, and the byte at flip
  // inverted.
  auto damaged = [&](const char* name, const Bytes& bytes, std::size_t keep, std::size_t flip) {
    Bytes b(bytes.begin(),
            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(keep, bytes.size())));
    if (flip < b.size()) b[flip] ^= 0xFF;
    WriteBytes(Path(name), b);
    return Path(name);
  };
  const std::size_t all = SIZE_MAX;
  struct Case {
    const char* name;
    std::string file;
    const char* message;  // the error's start
  };
  // clang-format off
  const Case cases[] = {
      {"data encrypted",          locked,  "DISK.IMG in the 7z archive is encrypted: a password is needed"},
      {"listing encrypted",       hidden,  "the 7z archive is encrypted: a password is needed"},
      {"past 64 MiB in a 7z",     big_7z,  "ZEROS in the 7z archive is larger than 64 MiB"},
      {"past 64 MiB in a tar",    big_tar, "ZEROS in the tar archive is larger than 64 MiB"},
      {"cut in the signature",    damaged("cut-1.7z", copy_bytes, 5, all),                     kNotAnImage},
      {"cut in the start header", damaged("cut-2.7z", copy_bytes, 20, all),                    "damaged 7z archive: "},
      {"only the start header",   damaged("cut-3.7z", copy_bytes, 32, all),                    "damaged 7z archive: "},
      {"cut in the packed data",  damaged("cut-4.7z", copy_bytes, copy_bytes.size() / 2, all), "damaged 7z archive: "},
      {"cut in the header",       damaged("cut-5.7z", copy_bytes, copy_bytes.size() - 1, all), "damaged 7z archive: "},
      {"packed header cut",       damaged("cut-6.7z", packed_bytes, packed_bytes.size() - 40, all), "damaged 7z archive: "},
      {"start header flipped",    damaged("flip-1.7z", copy_bytes, all, 16),                   "damaged 7z archive: "},
      {"stored data flipped",     damaged("flip-2.7z", copy_bytes, all, 40),                   "damaged 7z archive: "},
      {"header flipped",          damaged("flip-3.7z", copy_bytes, all, copy_bytes.size() - 30), "damaged 7z archive: "},
      {"packed data flipped",     damaged("flip-4.7z", packed_bytes, all, 40),                 "damaged 7z archive: "},
      {"packed header flipped",   damaged("flip-5.7z", packed_bytes, all, packed_bytes.size() - 40), "damaged 7z archive: "},
  };
  // clang-format on
  for (const Case& c : cases) {
    const host::ContainerRead read = ReadContainer(c.file, {});
    EXPECT_TRUE(read.images.empty()) << "case: " << c.name;
    EXPECT_EQ(read.error.substr(0, std::string(c.message).size()), c.message)
        << "case: " << c.name << " says: " << read.error;
  }
  // Damage in a member passed over is that member's alone, as in a zip:
  // the image before it reads sound.
  const host::ContainerRead past =
      ReadContainer(damaged("past.7z", copy_bytes, all, 32 + 1474560 + 10), {});
  EXPECT_EQ(past.error, "");
  ASSERT_EQ(past.images.size(), 1u);
  EXPECT_TRUE(HoldsImage(past.images[0], Raw()));
}

// The header at offset at with its size field set to field and its
// checksum made right again.
void SetSize(Bytes& tar, std::size_t at, const Bytes& field) {
  std::copy(field.begin(), field.end(), tar.begin() + static_cast<std::ptrdiff_t>(at + 124));
  std::fill_n(tar.begin() + static_cast<std::ptrdiff_t>(at + 148), 8, ' ');
  unsigned sum = 0;
  for (std::size_t i = 0; i < 512; ++i) sum += tar[at + i];
  char text[8];
  std::snprintf(text, sizeof text, "%06o", sum);
  std::copy_n(text, 7, tar.begin() + static_cast<std::ptrdiff_t>(at + 148));
}

TEST_F(ArchiveReadingTest, DamageAnywhereInATarIsFound) {
  // DISK.IMG (1474560 bytes: 2880 blocks of data) then README.TXT.
  const Bytes tar =
      ReadBytes(Make("damage.tar", "tar --format=ustar -cf ../damage.tar DISK.IMG README.TXT"));
  const Bytes tgz =
      ReadBytes(Make("damage.tgz", "tar --format=ustar -czf ../damage.tgz DISK.IMG README.TXT"));
  const std::size_t second = 512 + 2880 * 512;  // README.TXT's header
  const std::size_t readme = ReadBytes(Path("pack/README.TXT")).size();
  const std::size_t end = second + 512 + (readme + 511) / 512 * 512;  // after its padded data
  ASSERT_EQ(std::string(tar.begin() + second, tar.begin() + second + 10), "README.TXT");
  auto cut = [](const Bytes& b, std::size_t keep) { return Bytes(b.begin(), b.begin() + keep); };
  auto flip = [](Bytes b, std::size_t at) {
    b[at] ^= 0x20;
    return b;
  };
  auto sized = [&](std::size_t at, const std::string& text) {
    Bytes b = tar;
    Bytes field(12, 0);
    std::copy(text.begin(), text.end(), field.begin());
    SetSize(b, at, field);
    return b;
  };
  Bytes base256(12, 0);
  base256[0] = 0x80;
  base256[9] = 0x16;  // 1474560, big-endian
  base256[10] = 0x80;
  base256[11] = 0x00;
  Bytes binary = tar;
  SetSize(binary, 0, base256);
  Bytes negative = base256;
  negative[0] = 0xFF;
  Bytes negative_tar = tar;
  SetSize(negative_tar, second, negative);

  struct Case {
    const char* name;
    Bytes file;
    const char* error;  // the error's start; "" for a sound archive
  };
  // clang-format off
  const Case cases[] = {
      {"whole",                       tar,                             ""},
      {"ends right after a member",   cut(tar, end),                   ""},
      {"one zero block at the end",   cut(tar, end + 512),             ""},
      {"size in base 256",            binary,                          ""},
      {"cut inside the image",        cut(tar, 20000),                 "damaged tar archive: "},
      {"cut inside the last padding", cut(tar, end - 10),              "damaged tar archive: "},
      {"cut inside a header",         cut(tar, second + 100),          "damaged tar archive: "},
      {"second header damaged",       flip(tar, second + 3),           "damaged tar archive: "},
      {"size past the file",          sized(0, "77777777777"),         "damaged tar archive: "},
      {"negative size",               negative_tar,                    "damaged tar archive: "},
      {"tgz cut",                     cut(tgz, tgz.size() / 2),        "damaged tar archive (gzip): "},
      {"tgz cut before its trailer",  cut(tgz, tgz.size() - 4),        "damaged tar archive (gzip): truncated"},
      {"tgz CRC",                     flip(tgz, tgz.size() - 6),       "damaged tar archive (gzip): CRC error"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::string path = Path("case.tar");
    WriteBytes(path, c.file);
    const host::ContainerRead read = ReadContainer(path, {});
    EXPECT_EQ(read.error.substr(0, std::string(c.error).size()), c.error)
        << "case: " << c.name << " says: " << read.error;
    if (*c.error == '\0') {
      ASSERT_EQ(read.images.size(), 1u) << "case: " << c.name;
      EXPECT_TRUE(HoldsImage(read.images[0], Raw())) << "case: " << c.name;
    } else {
      EXPECT_TRUE(read.images.empty()) << "case: " << c.name;
    }
  }
}

TEST_F(ArchiveReadingTest, ACompressedTarThatUnpacksWithoutEndIsRefused) {
  // A tar of one member, then zeros past every bound: gzip members of 16
  // MiB of zeros one after another, a few hundred kilobytes in all.
  Bytes bomb = ReadBytes(Make("bomb.tgz", "tar cf - README.TXT | gzip -c > ../bomb.tgz"));
  const Bytes zeros =
      ReadBytes(Make("zeros.gz", "head -c 16M /dev/zero | gzip -9 -c > ../zeros.gz"));
  for (int i = 0; i < 66; ++i) bomb.insert(bomb.end(), zeros.begin(), zeros.end());
  WriteBytes(Path("bomb.tgz"), bomb);
  EXPECT_EQ(ReadContainer(Path("bomb.tgz"), {}).error,
            "the tar archive (gzip) reaches a bound of its reading: it unpacks to more than 1 GiB");
}

// Gigabytes of zeros in a few megabytes of a solid 7z archive are unpacked
// and dropped to reach the image behind them: the reading gives up when its
// time is up. Two copies of the archive, so that no reading answers from
// what an earlier one found.
TEST_F(ArchiveReadingTest, ReachingAnImagePastHugeMembersOfASolidArchiveIsBoundInTime) {
  InDir(*dir_, "cd pack && head -c 400M /dev/zero > BIG.BIN");
  const std::string archive = Make7z("-mx=1 -ms=4g", "BIG.BIN DISK.IMG");
  InDir(*dir_, "rm pack/BIG.BIN && cp " + Quote(archive) + " " + Quote(Path("copy.7z")));
  ASSERT_EQ(Capture("7z l -slt " + Quote(archive) + " | sed -n 's/^Path = //p' | tail -2"),
            "BIG.BIN\nDISK.IMG\n");
  struct Case {
    const char* name;
    std::string file;
    std::chrono::milliseconds unpacking;
    const char* error;
  };
  const Case cases[] = {
      {"a twentieth of a second", archive, std::chrono::milliseconds(50),
       "the 7z archive reaches a bound of its reading: unpacking it takes longer than 50 ms"},
      {"the reader's own bound", Path("copy.7z"), std::chrono::seconds(kDecodeSeconds), ""},
  };
  for (const Case& c : cases) {
    const host::ContainerRead read = ReadContainer(c.file, {}, c.unpacking);
    EXPECT_EQ(read.error, c.error) << "case: " << c.name;
    EXPECT_EQ(read.images.size(), *c.error == '\0' ? 1u : 0u) << "case: " << c.name;
  }
}

TEST_F(ArchiveReadingTest, LoneCompressedFilesHoldOneImageNamedWhereGzipKeptAName) {
  struct Case {
    const char* name;
    std::string command;
    const char* file;
    const char* form;
    const char* member;  // gzip's stored name, or the file's own without its extension
  };
  const Case cases[] = {
      {"gzip -N", "gzip -N -c DISK.IMG > ../a.gz", "a.gz", "gzip file", "DISK.IMG"},
      {"gzip -n", "gzip -n -c DISK.IMG > ../b.img.gz", "b.img.gz", "gzip file", "b.img"},
      {"gzip piped", "gzip -c < DISK.IMG > ../c.gz", "c.gz", "gzip file", "c"},
      {"xz", "xz -c DISK.IMG > ../d.xz", "d.xz", "xz file", "d"},
      {"xz -9, a 64 MiB dictionary", "xz -9 -c DISK.IMG > ../g.xz", "g.xz", "xz file", "g"},
      {"bzip2", "bzip2 -c DISK.IMG > ../e.bz2", "e.bz2", "bzip2 file", "e"},
      {"lzma", "xz --format=lzma -c DISK.IMG > ../f.lzma", "f.lzma", "lzma file", "f"},
  };
  for (const Case& c : cases) {
    const host::ContainerRead read = ReadContainer(Make(c.file, c.command), {});
    EXPECT_EQ(read.error, "") << "case: " << c.name;
    EXPECT_EQ(read.form, c.form) << "case: " << c.name;
    ASSERT_EQ(read.images.size(), 1u) << "case: " << c.name;
    EXPECT_EQ(read.images[0].member, c.member) << "case: " << c.name;
    EXPECT_TRUE(HoldsImage(read.images[0], Raw())) << "case: " << c.name;
  }
  // A file shorter than a tar header, or one that unpacks to zeros (the
  // end of a tar), is a lone file too.
  EXPECT_EQ(ReadContainer(Make("tiny.gz", "printf 'A:' | gzip -c > ../tiny.gz"), {}).error,
            "the gzip file holds no diskette image");
  EXPECT_EQ(
      ReadContainer(Make("zeros.xz", "head -c 10240 /dev/zero | xz -c > ../zeros.xz"), {}).error,
      "the xz file holds no diskette image");
}

TEST_F(ArchiveReadingTest, FilesOfNoFormReadHereAreNotTakenForOne) {
  InDir(*dir_, "mkfs.fat -C -F 12 fat.img 1440 && mkfs.fat -C -F 16 fat16.img 16384");
  const Bytes lzma = ReadBytes(Make("r.lzma", "xz --format=lzma -c README.TXT > ../r.lzma"));
  Bytes lzma_rc = lzma;
  lzma_rc[13] = 1;  // the range coder's first byte, always zero
  Bytes lzma_dict = lzma;
  lzma_dict[1] = 0x01;  // a dictionary size no encoder writes
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"empty", {}},
      {"FAT12 image", ReadBytes(Path("fat.img"))},
      {"FAT16 image", ReadBytes(Path("fat16.img"))},
      {"random bytes", test_support::SampleBytes(4096, 99)},
      {"text", Bytes(4000, 'x')},
      {"zeros, as an empty tar", Bytes(10240, 0)},
      {"lzma with a nonzero coder byte", lzma_rc},
      {"lzma with an odd dictionary", lzma_dict},
      {"README", ReadBytes(Path("pack/README.TXT"))},
  };
  for (const Case& c : cases) {
    WriteBytes(Path("none"), c.file);
    EXPECT_EQ(ReadContainer(Path("none"), {}).error, kNotAnImage) << "case: " << c.name;
  }
}

// A 7z number in its longest form, which every value may take.
void Number(Bytes& out, std::uint64_t value) {
  out.push_back(0xFF);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Append(Bytes& out, std::initializer_list<std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void PutLe(Bytes& out, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A 7z archive of packed bytes and a plain header, with sound CRCs.
Bytes Archive(const Bytes& data, const Bytes& header) {
  Bytes out = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
  out.resize(32);
  PutLe(out, 12, data.size(), 8);
  PutLe(out, 20, header.size(), 8);
  PutLe(out, 28, crc32(0, header.data(), static_cast<uInt>(header.size())), 4);
  PutLe(out, 8, crc32(0, out.data() + 12, 20), 4);
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), header.begin(), header.end());
  return out;
}

// The header of one folder, given as its coders' part, that unpacks to
// sizes (one an out-stream) from the 16 packed bytes, and of files named
// A, B, ... with one substream each.
Bytes Header(const Bytes& coders, std::initializer_list<std::uint64_t> sizes,
             std::uint64_t files = 1, std::initializer_list<std::uint64_t> substreams = {}) {
  Bytes h = {0x01, 0x04, 0x06, 0x00, 0x01, 0x09, 16, 0x00, 0x07, 0x0B, 0x01, 0x00};
  // GCC 12 takes the copy of the old bytes into the grown buffer for one
  // past the 12 it had (-Warray-bounds, -Wstringop-overread: false
  // positives of its inlining).
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
  h.insert(h.end(), coders.begin(), coders.end());
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
  h.push_back(0x0C);
  for (const std::uint64_t size : sizes) Number(h, size);
  h.push_back(0x00);
  if (substreams.size() > 0) {
    Append(h, {0x08, 0x0D});
    Number(h, files);
    h.push_back(0x09);
    for (const std::uint64_t size : substreams) Number(h, size);
    h.push_back(0x00);
  }
  h.push_back(0x00);
  h.push_back(0x05);
  Number(h, files);
  if (files < 26) {
    Append(h, {0x11, static_cast<std::uint8_t>(1 + 4 * files), 0x00});
    for (std::uint64_t i = 0; i < files; ++i) {
      Append(h, {static_cast<std::uint8_t>('A' + i), 0, 0, 0});
    }
  }
  Append(h, {0x00, 0x00});
  return h;
}

// A plain header of count files that hold no data (their "empty stream"
// bits all set): a few bytes a file, for libarchive's table of them.
Bytes EmptyFilesHeader(std::uint64_t count) {
  const std::uint64_t bits = (count + 7) / 8;
  Bytes h = {0x01, 0x05};
  Number(h, count);
  h.push_back(0x0E);
  Number(h, bits);
  h.insert(h.end(), bits, 0xFF);
  Append(h, {0x00, 0x00});
  return h;
}

// The 7z archive with its LZMA coder's dictionary size set to dictionary
// and its CRCs made right again.
Bytes WithDictionary(Bytes archive, std::uint32_t dictionary) {
  const std::size_t header = 32 + dos::Le64(archive, 12);
  const std::size_t size = dos::Le64(archive, 20);
  const Bytes lzma = {0x23, 0x03, 0x01, 0x01, 0x05, 0x5D};
  const auto coder = std::search(archive.begin() + static_cast<std::ptrdiff_t>(header),
                                 archive.end(), lzma.begin(), lzma.end());
  EXPECT_NE(coder, archive.end()) << "no LZMA coder in the header";
  if (coder == archive.end()) return archive;
  dos::PutLe32(archive, static_cast<std::size_t>(coder - archive.begin()) + lzma.size(),
               dictionary);
  PutLe(archive, 28, crc32(0, archive.data() + header, static_cast<uInt>(size)), 4);
  PutLe(archive, 8, crc32(0, archive.data() + 12, 20), 4);
  return archive;
}

// Headers with sound CRCs that ask for absurd counts, sizes and memory: each
// archive is refused as damaged, before anything of that size is unpacked
// or held.
TEST_F(ArchiveReadingTest, SevenZipHeadersThatAskForAbsurdCountsSizesAndMemoryAreRefused) {
  const Bytes data(16, 0x5A);
  const Bytes lzma = ReadBytes(Make7z("-m0=LZMA -mhc=off", "DISK.IMG"));
  struct Case {
    const char* name;
    Bytes archive;
    const char* error;  // what the error holds
  };
  // clang-format off
  const Case cases[] = {
      {"4 GiB dictionary for a terabyte",
       Archive(data, Header({0x01, 0x23, 0x03, 0x01, 0x01, 0x05, 0x5D, 0xFF, 0xFF, 0xFF, 0xFF}, {1ull << 40})),
       "damaged 7z archive: "},
      {"LZMA2 dictionary of 4 GiB",
       Archive(data, Header({0x01, 0x21, 0x21, 0x01, 40}, {1ull << 40})),
       "damaged 7z archive: "},
      {"LZMA data of zeros for a large size",
       Archive(data, Header({0x01, 0x23, 0x03, 0x01, 0x01, 0x05, 0x5D, 0x00, 0x00, 0x01, 0x00}, {1ull << 40})),
       "damaged 7z archive: "},
      {"a trillion files",
       Archive(data, Header({0x01, 0x01, 0x00}, {16}, 1ull << 40)),
       "damaged 7z archive: "},
      {"coders bound in a ring",
       Archive(data, Header({0x03, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00}, {16, 16, 16})),
       "damaged 7z archive: "},
      {"substreams larger than the folder",
       Archive(data, Header({0x01, 0x01, 0x00}, {16}, 2, {20})),
       "damaged 7z archive: "},
      {"a folder of 2^60 coders",
       Archive(data, [] { Bytes b = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0x10}; return Header(b, {16}); }()),
       "damaged 7z archive: "},
      {"stored data shorter than recorded",
       Archive(data, Header({0x01, 0x01, 0x00}, {17})),
       "damaged 7z archive: "},
      // A few megabytes that would have libarchive's table of files take
      // gigabytes, and a sound archive whose LZMA coder names a dictionary
      // of 4 GiB.
      {"thirty million empty files",
       Archive({}, EmptyFilesHeader(30'000'000)),
       "the 7z archive reaches a bound of its reading: it needs 2518 MiB of memory to "
       "unpack, more than 256 MiB"},
      {"an image under a 4 GiB dictionary",
       WithDictionary(lzma, 0xFFFFFFFF),
       "the 7z archive reaches a bound of its reading: it needs 4097 MiB of memory to "
       "unpack, more than 68 MiB"},
      {"the same under a 64 MiB dictionary", WithDictionary(lzma, 64u << 20), ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    WriteBytes(Path("hostile.7z"), c.archive);
    const host::ContainerRead read = ReadContainer(Path("hostile.7z"), {});
    if (*c.error == '\0') {
      EXPECT_EQ(read.error, "") << "case: " << c.name;
      ASSERT_EQ(read.images.size(), 1u) << "case: " << c.name;
      EXPECT_TRUE(HoldsImage(read.images[0], Raw())) << "case: " << c.name;
      continue;
    }
    EXPECT_TRUE(read.images.empty()) << "case: " << c.name;
    EXPECT_NE(read.error.find(c.error), std::string::npos)
        << "case: " << c.name << " says: " << read.error;
  }
  // None of them took more memory than the bounds allow.
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  EXPECT_LT(usage.ru_maxrss, 600L << 10) << "KiB at the most";
}

}  // namespace
}  // namespace quentaro::containers
