// The zip reader against archives made by zip and 7z: members in the
// central directory's order with their names, kinds and sizes, every
// member's bytes as they went in, the methods it leaves to others, and
// damaged archives failing with a reason instead of giving wrong bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "containers/archive_members.h"
#include "dos/little_endian.h"
#include "support/drive_test_support.h"
#include "support/temp_dir.h"

namespace quentaro::containers {
namespace {

using test_support::Quote;
using test_support::ReadBytes;

// A member as the reader gives it: its header, its bytes read to the end,
// and how that read ended.
struct Got {
  MemberHeader header;
  std::vector<std::uint8_t> bytes;
  bool read_ok = false;
  std::string error;
  bool unsupported = false;
};

// Every member, each read to its end in pieces of an odd size so that the
// pieces never line up with the compressed blocks. failure holds the reason
// when Next() failed.
struct Walk {
  std::vector<Got> members;
  bool failed = false;
  std::string failure;
};

Walk WalkZip(const std::vector<std::uint8_t>& file) {
  Walk walk;
  MemoryBytes source(file);
  std::unique_ptr<ArchiveMembers> zip = OpenZip(source);
  if (zip == nullptr) {
    walk.failed = true;
    walk.failure = "(not a zip)";
    return walk;
  }
  EXPECT_EQ(zip->Form(), "zip archive");
  EXPECT_FALSE(zip->IsLoneFile());
  for (;;) {
    Got got;
    const ArchiveMembers::Step step = zip->Next(got.header);
    if (step == ArchiveMembers::Step::kEnd) break;
    if (step == ArchiveMembers::Step::kFailed) {
      walk.failed = true;
      walk.failure = zip->Error();
      break;
    }
    std::vector<std::uint8_t> piece(7919);
    for (;;) {
      const std::int64_t n = zip->Read(piece);
      if (n < 0) {
        got.error = zip->Error();
        got.unsupported = zip->Unsupported();
        break;
      }
      if (n == 0) {
        got.read_ok = true;
        break;
      }
      got.bytes.insert(got.bytes.end(), piece.begin(), piece.begin() + n);
    }
    walk.members.push_back(std::move(got));
  }
  return walk;
}

class ZipArchiveTest : public testing::Test {
 protected:
  // In dir_: tree/ holds a text file, a folder with a larger compressible
  // file, and a symbolic link; raw.img is a 1.44 MB diskette.
  static void SetUpTestSuite() {
    dir_ = new test_support::TempDir("zip");
    Shell(
        "mkdir -p tree/SUB && echo hello > tree/A.TXT && seq 1 20000 > tree/SUB/NUMBERS.TXT && "
        "ln -s A.TXT tree/LINK && head -c 5000 /dev/urandom > tree/NOISE.BIN");
    Shell(
        "mkfs.fat -C -F 12 -n ZIPDISK raw.img 1440 && seq 1 40000 > big.txt && "
        "mcopy -i raw.img big.txt ::BIG.TXT");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static void Shell(const std::string& command) {
    ASSERT_TRUE(test_support::Run("cd " + Quote(dir_->path()) + " && (" + command + ")"))
        << command;
  }
  static std::vector<std::uint8_t> File(const std::string& name) { return ReadBytes(*dir_ / name); }
  // The archive a shell command writes to out.zip, read back.
  static std::vector<std::uint8_t> Made(const std::string& command) {
    std::filesystem::remove(*dir_ / "out.zip");
    Shell(command);
    return File("out.zip");
  }

  static test_support::TempDir* dir_;
};

test_support::TempDir* ZipArchiveTest::dir_ = nullptr;

TEST_F(ZipArchiveTest, GivesEveryMemberInOrderWithItsKindAndBytes) {
  const std::vector<std::uint8_t> text = File("tree/A.TXT");
  const std::vector<std::uint8_t> numbers = File("tree/SUB/NUMBERS.TXT");
  const std::vector<std::uint8_t> noise = File("tree/NOISE.BIN");
  // A comment may hold an end record of its own: one that claims an empty
  // archive, followed by a byte, must not be taken for the archive's.
  std::string fake_end(22, '\0');
  fake_end.replace(0, 4, "PK\x05\x06");
  struct Case {
    const char* name;
    const char* command;
    std::string comment;  // appended here as the end record's comment
  };
  const Case cases[] = {
      {"stored", "cd tree && zip -q -0 -y -r ../out.zip A.TXT SUB LINK NOISE.BIN", ""},
      {"deflated, commented by zip",
       "cd tree && zip -q -9 -y -r ../out.zip A.TXT SUB LINK NOISE.BIN && "
       "echo 'made here' | zip -q -z ../out.zip",
       ""},
      {"a comment holding an end record",
       "cd tree && zip -q -y -r ../out.zip A.TXT SUB LINK NOISE.BIN", fake_end + "x"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = Made(c.command);
    if (!c.comment.empty()) {
      dos::PutLe16(bytes, bytes.size() - 2, static_cast<std::uint16_t>(c.comment.size()));
      bytes.insert(bytes.end(), c.comment.begin(), c.comment.end());
    }
    const Walk walk = WalkZip(bytes);
    ASSERT_FALSE(walk.failed) << walk.failure << " case: " << c.name;
    ASSERT_EQ(walk.members.size(), 5u) << "case: " << c.name;
    struct Expected {
      const char* name;
      bool regular;
      const std::vector<std::uint8_t>* bytes;
    };
    const std::vector<std::uint8_t> none;
    const Expected expected[] = {
        {"A.TXT", true, &text},   {"SUB/", false, &none},      {"SUB/NUMBERS.TXT", true, &numbers},
        {"LINK", false, nullptr}, {"NOISE.BIN", true, &noise},
    };
    for (std::size_t i = 0; i < 5; ++i) {
      const Got& got = walk.members[i];
      EXPECT_EQ(got.header.name, expected[i].name) << "case: " << c.name;
      EXPECT_EQ(got.header.regular, expected[i].regular) << got.header.name << " case: " << c.name;
      EXPECT_FALSE(got.header.encrypted) << got.header.name << " case: " << c.name;
      EXPECT_TRUE(got.read_ok) << got.header.name << ": " << got.error << " case: " << c.name;
      EXPECT_EQ(got.header.size, got.bytes.size()) << got.header.name << " case: " << c.name;
      if (expected[i].bytes != nullptr) {
        EXPECT_EQ(got.bytes, *expected[i].bytes) << got.header.name << " case: " << c.name;
      }
    }
  }
}

TEST_F(ZipArchiveTest, ReadsWhatOtherWritersAndMethodsMake) {
  const std::vector<std::uint8_t> image = File("raw.img");
  struct Case {
    const char* name;
    const char* command;
  };
  const Case cases[] = {
      // zip reading stdin into a file it can seek in goes back to fill in the
      // sizes, with zip64 end records.
      {"zip from stdin", "zip -q - - < raw.img > out.zip"},
      // Into a pipe it cannot: the sizes follow the data in a descriptor.
      {"zip into a pipe", "zip -q - - < raw.img | cat > out.zip"},
      {"zip64 fields throughout", "cp raw.img disk.img && zip -q -fz out.zip disk.img"},
      {"bzip2 (method 12)", "cp raw.img disk.img && 7z a -bd -tzip -mm=BZip2 out.zip disk.img"},
  };
  for (const Case& c : cases) {
    const Walk walk = WalkZip(Made(c.command));
    ASSERT_FALSE(walk.failed) << walk.failure << " case: " << c.name;
    ASSERT_EQ(walk.members.size(), 1u) << "case: " << c.name;
    const Got& got = walk.members[0];
    EXPECT_TRUE(got.header.regular) << "case: " << c.name;
    EXPECT_TRUE(got.read_ok) << got.error << " case: " << c.name;
    EXPECT_EQ(got.header.size, image.size()) << "case: " << c.name;
    EXPECT_TRUE(got.bytes == image) << "case: " << c.name;
  }
}

TEST_F(ZipArchiveTest, LeavesMethodsAndPasswordsItCannotReadWithoutFailingTheArchive) {
  struct Case {
    const char* name;
    const char* command;
    const char* error;
    bool unsupported;
  };
  // Each archive holds the member that cannot be read before A.TXT, which
  // must still be read after it.
  const Case cases[] = {
      {"LZMA",
       "cd tree/SUB && 7z a -bd -tzip -mm=LZMA ../../out.zip NUMBERS.TXT && "
       "zip -q -j ../../out.zip ../A.TXT",
       "unsupported method LZMA (method 14)", true},
      {"Deflate64",
       "cd tree/SUB && 7z a -bd -tzip -mm=Deflate64 ../../out.zip NUMBERS.TXT && "
       "zip -q -j ../../out.zip ../A.TXT",
       "unsupported method Deflate64 (method 9)", true},
      {"password",
       "cd tree/SUB && zip -q -P secret ../../out.zip NUMBERS.TXT && zip -q -j ../../out.zip "
       "../A.TXT",
       "NUMBERS.TXT is encrypted", false},
  };
  for (const Case& c : cases) {
    const Walk walk = WalkZip(Made(c.command));
    ASSERT_FALSE(walk.failed) << walk.failure << " case: " << c.name;
    ASSERT_EQ(walk.members.size(), 2u) << "case: " << c.name;
    const Got& blocked = walk.members[0];
    EXPECT_EQ(blocked.header.name, "NUMBERS.TXT") << "case: " << c.name;
    EXPECT_EQ(blocked.header.encrypted, !c.unsupported) << "case: " << c.name;
    EXPECT_FALSE(blocked.read_ok) << "case: " << c.name;
    EXPECT_EQ(blocked.error.rfind(c.error, 0), 0u) << blocked.error << " case: " << c.name;
    EXPECT_EQ(blocked.unsupported, c.unsupported) << "case: " << c.name;
    EXPECT_TRUE(walk.members[1].read_ok) << walk.members[1].error << " case: " << c.name;
    EXPECT_EQ(walk.members[1].bytes, File("tree/A.TXT")) << "case: " << c.name;
  }
}

// The offset of the first occurrence of a four-byte signature at or after from.
std::size_t Find(const std::vector<std::uint8_t>& bytes, std::uint32_t signature,
                 std::size_t from = 0) {
  for (std::size_t at = from; at + 4 <= bytes.size(); ++at) {
    if (dos::Le32(bytes, at) == signature) return at;
  }
  ADD_FAILURE() << "no signature " << std::hex << signature;
  return 0;
}

TEST_F(ZipArchiveTest, DamageIsReportedNeverReadAsData) {
  // A.TXT stored, NUMBERS.TXT deflated, NOISE.BIN stored.
  const std::vector<std::uint8_t> good = Made(
      "cd tree && zip -q ../out.zip A.TXT && zip -q -j ../out.zip SUB/NUMBERS.TXT && "
      "zip -q -0 ../out.zip NOISE.BIN");
  constexpr std::uint32_t kCentral = 0x02014b50;
  constexpr std::uint32_t kEnd = 0x06054b50;
  const std::size_t central = Find(good, kCentral);
  const std::size_t end = Find(good, kEnd, central);
  const std::size_t second = Find(good, kCentral, central + 1);
  const std::size_t third = Find(good, kCentral, second + 1);
  const std::size_t noise = dos::Le32(good, third + 42);  // its local header
  using Mutate = std::function<void(std::vector<std::uint8_t>&)>;
  struct Case {
    const char* name;
    Mutate mutate;
    bool next_fails;    // Next() fails, rather than one member's Read()
    const char* error;  // how Error() begins
  };
  const auto cut = [](std::size_t size) {
    return [size](std::vector<std::uint8_t>& b) { b.resize(size); };
  };
  const Case cases[] = {
      {"cut inside the first member", cut(40), true, "truncated"},
      {"cut inside the central directory", cut(central + 50), true, "truncated"},
      {"cut one byte short", cut(good.size() - 1), true, "truncated"},
      {"a stored byte flipped", [&](std::vector<std::uint8_t>& b) { b[central - 100] ^= 0x01; },
       false, "CRC error in NOISE.BIN"},
      {"a central signature damaged", [&](std::vector<std::uint8_t>& b) { b[second] = 'X'; }, true,
       "damaged central directory"},
      {"a million members claimed",
       [&](std::vector<std::uint8_t>& b) {
         dos::PutLe16(b, end + 8, 60000);
         dos::PutLe16(b, end + 10, 60000);
       },
       true, "damaged end record"},
      {"the directory placed past the end",
       [&](std::vector<std::uint8_t>& b) { dos::PutLe32(b, end + 16, 0x7FFFFFF0); }, true,
       "damaged end record"},
      {"two members at one offset",
       [&](std::vector<std::uint8_t>& b) { dos::PutLe32(b, second + 42, 0); }, true,
       "damaged central directory: members overlap"},
      {"a local header moved", [&](std::vector<std::uint8_t>& b) { b[noise] = 'X'; }, false,
       "damaged local header of NOISE.BIN"},
      {"a size understated",
       [&](std::vector<std::uint8_t>& b) {
         dos::PutLe32(b, second + 24, dos::Le32(b, second + 24) - 1);
       },
       false, "NUMBERS.TXT unpacks to more than"},
      {"a packed size reaching into the directory",
       [&](std::vector<std::uint8_t>& b) {
         dos::PutLe32(b, third + 20, dos::Le32(b, third + 20) + 200);
       },
       true, "damaged central directory: NOISE.BIN lies past the members"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    c.mutate(bytes);
    const Walk walk = WalkZip(bytes);
    std::string error = walk.failure;
    if (!c.next_fails) {
      EXPECT_FALSE(walk.failed) << walk.failure << " case: " << c.name;
      for (const Got& got : walk.members) {
        if (!got.read_ok && error.empty()) {
          error = got.error;
          EXPECT_FALSE(got.unsupported) << "case: " << c.name;
        }
      }
    } else {
      EXPECT_TRUE(walk.failed) << "case: " << c.name;
    }
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error << " case: " << c.name;
  }
}

TEST_F(ZipArchiveTest, KnowsAnArchiveByItsFirstBytes) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool zip;
  };
  const std::vector<std::uint8_t> empty_archive = {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0,
                                                   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Case cases[] = {
      {"an empty archive", empty_archive, true},
      {"an empty file", {}, false},
      {"a raw image", File("raw.img"), false},
      {"a gzip file", {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3}, false},
  };
  for (const Case& c : cases) {
    MemoryBytes source(c.bytes);
    std::unique_ptr<ArchiveMembers> zip = OpenZip(source);
    EXPECT_EQ(zip != nullptr, c.zip) << "case: " << c.name;
    if (zip == nullptr) continue;
    MemberHeader header;
    EXPECT_EQ(zip->Next(header), ArchiveMembers::Step::kEnd) << zip->Error() << " case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::containers
