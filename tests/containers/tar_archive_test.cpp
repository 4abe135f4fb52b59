// Tar archives written by tar (plain, gzip, xz, bzip2 and lzma, in the
// ustar, GNU, pax and v7 forms) and lone files written by gzip, xz and
// bzip2, read member by member: names, kinds, sizes and bytes as tar and
// the tools stored them; damage found wherever it is; a file that is none
// of these is not taken for one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "containers/archive_members.h"
#include "containers/container_fixtures.h"

namespace quentaro::containers {
namespace {

using test_support::InDir;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

using Bytes = std::vector<std::uint8_t>;

Bytes Sample(std::size_t size, std::uint32_t seed) { return test_support::SampleBytes(size, seed); }

struct Member {
  std::string name;
  bool regular = true;
  std::optional<std::uint64_t> size;
  Bytes data;
};

struct Walk {
  std::string form;
  bool lone = false;
  std::vector<Member> members;
  ArchiveMembers::Step last = ArchiveMembers::Step::kEnd;
  std::string error;
  bool unsupported = false;
};

// Every member in order, each read whole in odd-sized pieces, except those
// named in unread, which are passed over.
Walk WalkAll(const Bytes& file, const std::vector<std::string>& unread = {}) {
  Walk w;
  MemoryBytes source(file);
  auto archive = OpenTarOrCompressed(source);
  if (!archive) {
    w.form = "(none)";
    return w;
  }
  w.form = archive->Form();
  w.lone = archive->IsLoneFile();
  Bytes piece(1000);
  for (;;) {
    MemberHeader header;
    w.last = archive->Next(header);
    if (w.last != ArchiveMembers::Step::kMember) break;
    Member m{header.name, header.regular, header.size, {}};
    if (std::find(unread.begin(), unread.end(), header.name) == unread.end()) {
      std::int64_t n = 0;
      while ((n = archive->Read(piece)) > 0)
        m.data.insert(m.data.end(), piece.begin(), piece.begin() + n);
      if (n < 0) {
        w.last = ArchiveMembers::Step::kFailed;
        w.members.push_back(m);
        break;
      }
    }
    w.members.push_back(m);
  }
  if (w.last == ArchiveMembers::Step::kFailed) {
    w.error = archive->Error();
    w.unsupported = archive->Unsupported();
  }
  return w;
}

// In pack/: DISK.IMG and README.TXT, a folder with a file, a symbolic link
// and an empty file; the files' bytes are kept for the checks.
class TarArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InDir(dir_, "mkdir -p pack/sub");
    WriteBytes(dir_ / "pack/DISK.IMG", disk_);
    WriteBytes(dir_ / "pack/README.TXT", readme_);
    WriteBytes(dir_ / "pack/sub/GAME.IMD", game_);
    WriteBytes(dir_ / "pack/EMPTY", {});
    InDir(dir_, "cd pack && ln -s DISK.IMG link.img");
    InDir(dir_, "mkdir -p " + std::string("pack/") + kDeep);
    WriteBytes(dir_ / ("pack/" + std::string(kDeep) + "/" + kLong), readme_);
  }

  Bytes Make(const std::string& command) {
    InDir(dir_, "rm -f out && " + command);
    return ReadBytes(dir_ / "out");
  }

  // A folder path and a file name that no v7 header holds: over 100 bytes.
  static constexpr const char* kDeep =
      "a-folder-whose-name-is-long/and-another-folder-below-it-that-is-long-too";
  static constexpr const char* kLong =
      "DISKETTE-IMAGE-WITH-A-NAME-LONGER-THAN-ANY-USTAR-NAME-FIELD-CAN-HOLD-ON-ITS-OWN-AT-ALL.IMG";

  TempDir dir_{"tar-archive"};
  const Bytes disk_ = Sample(150000, 1);
  const Bytes readme_ = Sample(700, 2);
  const Bytes game_ = Sample(1024, 3);
};

TEST_F(TarArchiveTest, ReadsWhatTarWroteInEveryFormAndCompression) {
  const std::string files = "cd pack && tar --owner=0 --group=0 ";
  const std::string list = " DISK.IMG sub README.TXT link.img EMPTY";
  struct Case {
    const char* name;
    const char* form;
    std::string command;
  };
  const Case cases[] = {
      {"ustar", "tar archive", files + "--format=ustar -cf ../out" + list},
      {"gnu", "tar archive", files + "--format=gnu -cf ../out" + list},
      {"pax", "tar archive", files + "--format=pax -cf ../out" + list},
      {"v7", "tar archive", files + "--format=v7 -cf ../out" + list},
      {"czf", "tar archive (gzip)", files + "-czf ../out" + list},
      {"cJf", "tar archive (xz)", files + "-cJf ../out" + list},
      {"cjf", "tar archive (bzip2)", files + "-cjf ../out" + list},
      {"lzma", "tar archive (lzma)", files + "-cf - " + list + " | xz --format=lzma > ../out"},
  };
  for (const Case& c : cases) {
    const Walk w = WalkAll(Make(c.command));
    EXPECT_EQ(w.form, c.form) << "case: " << c.name;
    EXPECT_FALSE(w.lone) << "case: " << c.name;
    EXPECT_EQ(w.last, ArchiveMembers::Step::kEnd) << w.error << " case: " << c.name;
    struct Expect {
      std::string name;
      bool regular;
      const Bytes* data;
    };
    const Bytes empty;
    const std::vector<Expect> expected = {
        {"DISK.IMG", true, &disk_},     {"sub/", false, &empty},     {"sub/GAME.IMD", true, &game_},
        {"README.TXT", true, &readme_}, {"link.img", false, &empty}, {"EMPTY", true, &empty},
    };
    ASSERT_EQ(w.members.size(), expected.size()) << "case: " << c.name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const Member& m = w.members[i];
      EXPECT_EQ(m.name, expected[i].name) << "case: " << c.name;
      EXPECT_EQ(m.regular, expected[i].regular) << m.name << " case: " << c.name;
      if (m.regular) {
        EXPECT_EQ(m.size, expected[i].data->size()) << m.name << " case: " << c.name;
      }
      EXPECT_TRUE(m.data == *expected[i].data) << m.name << " case: " << c.name;
    }
  }
}

TEST_F(TarArchiveTest, NamesLongerThanTheHeaderHoldsAndMembersPassedOver) {
  const std::string path = std::string(kDeep) + "/" + kLong;
  struct Case {
    const char* name;
    std::string command;
  };
  // A link whose target is as long: GNU keeps that in a member of its own
  // too ('K'), pax in a linkpath record.
  InDir(dir_, "cd pack && ln -s " + path + " LINK");
  const std::string list = " DISK.IMG " + path + " LINK README.TXT";
  const Case cases[] = {
      // GNU keeps the name in a member of its own ('L'), pax in a path
      // record ('x'), after a global header ('g') here; ustar splits a long
      // folder path into its prefix.
      {"gnu", "cd pack && tar --format=gnu -cf ../out" + list},
      {"pax", "cd pack && tar --format=pax --pax-option=comment=hello -cf ../out" + list},
      {"pax gzip", "cd pack && tar --format=pax -czf ../out" + list},
      {"ustar prefix", "cd pack && tar --format=ustar -cf ../out DISK.IMG " + path + " README.TXT"},
  };
  for (const Case& c : cases) {
    const Walk w = WalkAll(Make(c.command), {"DISK.IMG"});
    ASSERT_EQ(w.last, ArchiveMembers::Step::kEnd) << w.error << " case: " << c.name;
    const bool link = std::string(c.name) != "ustar prefix";
    ASSERT_EQ(w.members.size(), link ? 4u : 3u) << "case: " << c.name;
    EXPECT_EQ(w.members[0].name, "DISK.IMG") << "case: " << c.name;
    EXPECT_TRUE(w.members[0].data.empty()) << "case: " << c.name;
    EXPECT_EQ(w.members[1].name, path) << "case: " << c.name;
    EXPECT_TRUE(w.members[1].data == readme_) << "case: " << c.name;
    if (link) {
      EXPECT_EQ(w.members[2].name, "LINK") << "case: " << c.name;
      EXPECT_FALSE(w.members[2].regular) << "case: " << c.name;
    }
    EXPECT_EQ(w.members.back().name, "README.TXT") << "case: " << c.name;
    EXPECT_TRUE(w.members.back().data == readme_) << "case: " << c.name;
  }
}

TEST_F(TarArchiveTest, LoneCompressedFilesAreOneMemberNamedWhereGzipKeptAName) {
  struct Case {
    const char* name;
    std::string command;
    const char* form;
    const char* member;
  };
  const Case cases[] = {
      {"gzip -N", "gzip -N -c pack/DISK.IMG > out", "gzip file", "DISK.IMG"},
      {"gzip -n", "gzip -n -c pack/DISK.IMG > out", "gzip file", ""},
      {"gzip piped", "gzip -c < pack/DISK.IMG > out", "gzip file", ""},
      {"xz", "xz -c pack/DISK.IMG > out", "xz file", ""},
      {"bzip2", "bzip2 -c pack/DISK.IMG > out", "bzip2 file", ""},
      {"lzma", "xz --format=lzma -c pack/DISK.IMG > out", "lzma file", ""},
  };
  for (const Case& c : cases) {
    const Walk w = WalkAll(Make(c.command));
    EXPECT_EQ(w.form, c.form) << "case: " << c.name;
    EXPECT_TRUE(w.lone) << "case: " << c.name;
    EXPECT_EQ(w.last, ArchiveMembers::Step::kEnd) << w.error << " case: " << c.name;
    ASSERT_EQ(w.members.size(), 1u) << "case: " << c.name;
    EXPECT_EQ(w.members[0].name, c.member) << "case: " << c.name;
    EXPECT_TRUE(w.members[0].regular) << "case: " << c.name;
    EXPECT_FALSE(w.members[0].size.has_value()) << "case: " << c.name;
    EXPECT_TRUE(w.members[0].data == disk_) << "case: " << c.name;
  }
  // A file shorter than a tar header is a lone file too.
  const Walk tiny = WalkAll(Make("printf 'A:' | gzip -c > out"));
  EXPECT_EQ(tiny.form, "gzip file");
  ASSERT_EQ(tiny.members.size(), 1u);
  EXPECT_EQ(std::string(tiny.members[0].data.begin(), tiny.members[0].data.end()), "A:");
}

TEST_F(TarArchiveTest, FilesOfNoFormReadHereAreNotTakenForOne) {
  InDir(dir_, "mkfs.fat -C -F 12 fat.img 1440 && mkfs.fat -C -F 16 fat16.img 16384");
  Bytes lzma = Make("xz --format=lzma -c pack/README.TXT > out");
  Bytes lzma_rc = lzma;
  lzma_rc[13] = 1;  // the range coder's first byte, always zero
  Bytes lzma_dict = lzma;
  lzma_dict[1] = 0x01;  // a dictionary size no encoder writes
  Bytes zero_block(10240, 0);
  Bytes text(4000, 'x');
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"empty", {}},
      {"FAT12 image", ReadBytes(dir_ / "fat.img")},
      {"FAT16 image", ReadBytes(dir_ / "fat16.img")},
      {"random bytes", Sample(4096, 99)},
      {"text", text},
      {"zeros, as an empty tar", zero_block},
      {"lzma with a nonzero coder byte", lzma_rc},
      {"lzma with an odd dictionary", lzma_dict},
      {"README", readme_},
  };
  for (const Case& c : cases) {
    MemoryBytes source(c.file);
    EXPECT_EQ(OpenTarOrCompressed(source), nullptr) << "case: " << c.name;
  }
  // Nor is a raw image in a plain tar taken for anything but the tar.
  const Walk w = WalkAll(Make("cp fat.img pack/FAT.IMG && cd pack && tar cf ../out FAT.IMG"));
  EXPECT_EQ(w.form, "tar archive");
}

// The header at offset at with its size field set to text (or bytes) and
// its checksum made right again.
void SetSize(Bytes& tar, std::size_t at, const Bytes& field) {
  std::copy(field.begin(), field.end(), tar.begin() + static_cast<std::ptrdiff_t>(at + 124));
  std::fill_n(tar.begin() + static_cast<std::ptrdiff_t>(at + 148), 8, ' ');
  unsigned sum = 0;
  for (std::size_t i = 0; i < 512; ++i) sum += tar[at + i];
  char text[8];
  std::snprintf(text, sizeof text, "%06o", sum);
  std::copy_n(text, 7, tar.begin() + static_cast<std::ptrdiff_t>(at + 148));
}

TEST_F(TarArchiveTest, DamageIsFoundWhereverItIs) {
  // DISK.IMG (150000 bytes: 293 blocks of data) then README.TXT.
  const Bytes tar = Make("cd pack && tar --format=ustar -cf ../out DISK.IMG README.TXT");
  const Bytes tgz = Make("cd pack && tar --format=ustar -czf ../out DISK.IMG README.TXT");
  const std::size_t second = 512 + 293 * 512;   // README.TXT's header
  const std::size_t end = second + 512 + 1024;  // after README.TXT's padded data
  ASSERT_EQ(std::string(tar.begin() + second, tar.begin() + second + 10), "README.TXT");
  auto cut = [](const Bytes& b, std::size_t keep) { return Bytes(b.begin(), b.begin() + keep); };
  auto flip = [](Bytes b, std::size_t at) {
    b[at] ^= 0x20;
    return b;
  };
  // The header at offset at with its size field replaced.
  auto sized = [&](std::size_t at, const std::string& text) {
    Bytes b = tar;
    Bytes field(12, 0);
    std::copy(text.begin(), text.end(), field.begin());
    SetSize(b, at, field);
    return b;
  };
  Bytes base256(12, 0);
  base256[0] = 0x80;
  base256[9] = 0x02;  // 150000, big-endian
  base256[10] = 0x49;
  base256[11] = 0xF0;
  Bytes binary = tar;
  SetSize(binary, 0, base256);
  Bytes negative = base256;
  negative[0] = 0xFF;
  Bytes negative_tar = tar;
  SetSize(negative_tar, second, negative);

  using Step = ArchiveMembers::Step;
  struct Case {
    const char* name;
    Bytes file;
    std::size_t members;  // headers given before the end or the failure
    Step last;
    const char* error;  // nullptr: any message
  };
  const Case cases[] = {
      {"whole", tar, 2, Step::kEnd, ""},
      {"ends right after a member", cut(tar, end), 2, Step::kEnd, ""},
      {"one zero block at the end", cut(tar, end + 512), 2, Step::kEnd, ""},
      {"cut inside a member's data", cut(tar, 20000), 0, Step::kFailed, "truncated"},
      {"cut inside the last padding", cut(tar, end - 10), 1, Step::kFailed, "truncated"},
      {"cut inside a header", cut(tar, second + 100), 1, Step::kFailed, "truncated"},
      {"second header damaged", flip(tar, second + 3), 1, Step::kFailed, "damaged tar header"},
      {"size past the file", sized(0, "77777777777"), 0, Step::kFailed, "truncated"},
      {"size no number", sized(second, "12x4"), 1, Step::kFailed, "damaged tar header"},
      {"size in base 256", binary, 2, Step::kEnd, ""},
      {"negative size", negative_tar, 1, Step::kFailed, "damaged tar header"},
      {"tgz cut", cut(tgz, tgz.size() / 2), 1, Step::kFailed, "truncated"},
      {"tgz cut before its trailer", cut(tgz, tgz.size() - 4), 2, Step::kFailed, "truncated"},
      {"tgz CRC", flip(tgz, tgz.size() - 6), 2, Step::kFailed, "CRC error"},
  };
  for (const Case& c : cases) {
    const Walk w = WalkAll(c.file);
    EXPECT_TRUE(w.form.starts_with("tar archive")) << w.form << " case: " << c.name;
    EXPECT_EQ(w.members.size(), c.members) << "case: " << c.name;
    EXPECT_EQ(w.last, c.last) << w.error << " case: " << c.name;
    if (c.error != nullptr) {
      EXPECT_EQ(w.error, c.error) << "case: " << c.name;
    }
    if (w.last == Step::kEnd) {
      ASSERT_FALSE(w.members.empty()) << "case: " << c.name;
      EXPECT_TRUE(w.members[0].data == disk_) << "case: " << c.name;
    }
  }
}

TEST_F(TarArchiveTest, SparseMembersAreLeftToAReaderThatUnfoldsThem) {
  InDir(dir_,
        "truncate -s 2M pack/SPARSE.IMG && printf 'boot' | dd of=pack/SPARSE.IMG conv=notrunc");
  for (const char* format : {"gnu", "pax"}) {
    const Walk w = WalkAll(Make(std::string("cd pack && tar -S --format=") + format +
                                " -cf ../out README.TXT SPARSE.IMG"));
    EXPECT_EQ(w.last, ArchiveMembers::Step::kFailed) << "format " << format;
    EXPECT_TRUE(w.unsupported) << "format " << format;
    EXPECT_EQ(w.error, "SPARSE.IMG is a sparse file") << "format " << format;
  }
}

TEST_F(TarArchiveTest, ACompressedTarThatUnpacksWithoutEndIsRefused) {
  // A tar of one member, then zeros past every bound: gzip members of 16
  // MiB of zeros one after another, a few hundred kilobytes in all.
  const Bytes tar = Make("cd pack && tar cf - README.TXT | gzip -c > ../out");
  const Bytes zeros = Make("head -c 16M /dev/zero | gzip -9 -c > out");
  Bytes bomb = tar;
  for (int i = 0; i < 66; ++i) bomb.insert(bomb.end(), zeros.begin(), zeros.end());
  const Walk w = WalkAll(bomb);
  EXPECT_EQ(w.members.size(), 1u);
  EXPECT_EQ(w.last, ArchiveMembers::Step::kFailed);
  EXPECT_EQ(w.error, "unpacks to more than 1 GiB");
}

}  // namespace
}  // namespace quentaro::containers
