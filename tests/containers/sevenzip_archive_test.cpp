// The 7z reader against archives that 7z (p7zip) makes from a diskette
// image, a program, text, an empty file and a folder: each method, solid or
// not, header packed or not, encrypted, damaged; and against headers built
// here that ask for absurd counts, sizes and memory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "containers/archive_members.h"
#include "containers/container_fixtures.h"
#include "containers/source_bytes.h"

namespace quentaro::containers {
namespace {

using test_support::Capture;
using test_support::InDir;
using test_support::Quote;
using test_support::ReadBytes;
using test_support::TempDir;
using Step = ArchiveMembers::Step;
using Bytes = std::vector<std::uint8_t>;

struct Member {
  MemberHeader header;
  Bytes bytes;
  std::int64_t end = 0;  // the last Read's result: 0 or -1
  std::string error;
  bool unsupported = false;
};

struct Listing {
  Step last = Step::kEnd;
  std::string error;
  std::vector<Member> members;
};

// Every member in order, each read to its end in pieces that do not divide
// a sector.
Listing ReadAll(const Bytes& archive) {
  Listing listing;
  MemoryBytes source(archive);
  std::unique_ptr<ArchiveMembers> members = OpenSevenZip(source);
  if (!members) {
    listing.last = Step::kFailed;
    listing.error = "not a 7z archive";
    return listing;
  }
  EXPECT_EQ(members->Form(), "7z archive");
  EXPECT_FALSE(members->IsLoneFile());
  MemberHeader header;
  while ((listing.last = members->Next(header)) == Step::kMember) {
    Member member;
    member.header = header;
    std::uint8_t buffer[3001];
    while ((member.end = members->Read(buffer)) > 0) {
      member.bytes.insert(member.bytes.end(), buffer, buffer + member.end);
    }
    if (member.end < 0) {
      member.error = members->Error();
      member.unsupported = members->Unsupported();
    }
    listing.members.push_back(std::move(member));
  }
  if (listing.last == Step::kFailed) listing.error = members->Error();
  return listing;
}

class SevenZipArchiveTest : public ::testing::Test {
 protected:
  // pack/ holds what every archive packs: a 1.44 MB diskette image, a
  // program (which 7z puts under its BCJ filter), text, an empty file, a
  // folder with a file in it and a symbolic link.
  static void SetUpTestSuite() {
    dir_ = new TempDir("sevenzip");
    const TempDir& d = *dir_;
    test_support::MakeFixtureDisk(d, d / "disk.img", "TESTDISK", test_support::kFixtureFiles);
    InDir(d,
          "mkdir -p pack/FOLDER && cp disk.img pack/DISK.IMG && cp /bin/ls pack/TOOL.ELF && "
          "seq 1 20000 > pack/README.TXT && : > pack/EMPTY.TXT && echo note > pack/FOLDER/NOTE.TXT "
          "&& "
          "ln -s README.TXT pack/LINK");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // The archive 7z makes of names in pack/ with options.
  static std::string Make(
      const std::string& options,
      const std::string& names = "DISK.IMG README.TXT TOOL.ELF EMPTY.TXT FOLDER LINK") {
    static int count = 0;
    const std::string archive = *dir_ / ("a" + std::to_string(++count) + ".7z");
    InDir(*dir_, "cd pack && 7z a -bd " + options + " " + Quote(archive) + " " + names);
    return archive;
  }

  // 7z's own listing: the members' paths in the archive's order, and the
  // methods of its folders.
  static std::vector<std::string> Paths(const std::string& archive) {
    std::vector<std::string> paths;
    std::string rest =
        Capture("7z l -slt -pSECRET " + Quote(archive) + " | sed -n 's/^Path = //p'");
    for (std::size_t end; (end = rest.find('\n')) != std::string::npos; rest.erase(0, end + 1)) {
      paths.push_back(rest.substr(0, end));
    }
    if (!paths.empty()) paths.erase(paths.begin());  // the archive itself
    return paths;
  }
  static std::string Methods(const std::string& archive) {
    return Capture("7z l -slt -pSECRET " + Quote(archive) + " | grep '^Method = '");
  }

  static Bytes Packed(const std::string& name) { return ReadBytes(*dir_ / ("pack/" + name)); }

  static TempDir* dir_;
};

TempDir* SevenZipArchiveTest::dir_ = nullptr;

TEST_F(SevenZipArchiveTest, EachMethodUnpacksEveryMemberInTheArchivesOrder) {
  struct Case {
    const char* name;
    const char* options;
    const char* method;       // as 7z lists it, to be sure the fixture uses it
    const char* unsupported;  // in the error of every member with data, or ""
  };
  // clang-format off
  const Case cases[] = {
      {"LZMA2, BCJ on the program",  "",                        "BCJ LZMA2", ""},
      {"LZMA",                       "-m0=LZMA",                "BCJ LZMA:", ""},
      {"Copy, BCJ over it",          "-m0=Copy",                "BCJ Copy",  ""},
      {"BZip2, BCJ over it",         "-m0=BZip2",               "BCJ BZip2", ""},
      {"Deflate, BCJ over it",       "-m0=Deflate",             "BCJ Deflate", ""},
      {"BCJ over LZMA, one folder",  "-m0=BCJ -m1=LZMA",        "BCJ LZMA:", ""},
      {"Delta over LZMA2",           "-m0=Delta:4 -m1=LZMA2",   "Delta:4 LZMA2", ""},
      {"header not packed",          "-mhc=off",                "LZMA2",     ""},
      {"not solid",                  "-ms=off",                 "LZMA2",     ""},
      {"PPMd",                       "-m0=PPMd",                "PPMD",      "PPMd (method 030401)"},
      {"BCJ2",                       "-mf=BCJ2",                "BCJ2",      "BCJ2 (method 0303011B)"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::string archive = Make(c.options);
    ASSERT_NE(Methods(archive).find(c.method), std::string::npos) << "case: " << c.name;
    const Listing listing = ReadAll(ReadBytes(archive));
    EXPECT_EQ(listing.last, Step::kEnd) << listing.error << " case: " << c.name;
    std::vector<std::string> names;
    for (const Member& m : listing.members) {
      names.push_back(m.header.name);
      EXPECT_FALSE(m.header.encrypted) << m.header.name << " case: " << c.name;
      if (m.header.name == "FOLDER" || m.header.name == "LINK") {
        EXPECT_FALSE(m.header.regular) << m.header.name << " case: " << c.name;
        continue;
      }
      EXPECT_TRUE(m.header.regular) << m.header.name << " case: " << c.name;
      const Bytes expected = Packed(m.header.name);
      EXPECT_EQ(m.header.size, expected.size()) << m.header.name << " case: " << c.name;
      if (*c.unsupported != '\0' && !expected.empty()) {
        EXPECT_EQ(m.end, -1) << m.header.name << " case: " << c.name;
        EXPECT_TRUE(m.unsupported) << m.header.name << " case: " << c.name;
        EXPECT_NE(m.error.find(c.unsupported), std::string::npos) << m.error << " case: " << c.name;
        continue;
      }
      EXPECT_EQ(m.end, 0) << m.header.name << ": " << m.error << " case: " << c.name;
      EXPECT_TRUE(m.bytes == expected) << m.header.name << " case: " << c.name;
    }
    EXPECT_EQ(names, Paths(archive)) << "case: " << c.name;
  }
}

// In a solid folder a member read after others were skipped, or left half
// read, is unpacked from the folder's start; Next() leaves a member early.
TEST_F(SevenZipArchiveTest, SolidMembersReadInAnyMixOfSkippedAndHalfReadOnes) {
  InDir(*dir_, "cd pack && for i in 1 2 3 4 5; do seq $i 3 40000 > PART$i.TXT; done");
  const std::string archive = Make("-ms=on", "PART1.TXT PART2.TXT PART3.TXT PART4.TXT PART5.TXT");
  ASSERT_EQ(Paths(archive), (std::vector<std::string>{"PART1.TXT", "PART2.TXT", "PART3.TXT",
                                                      "PART4.TXT", "PART5.TXT"}));
  const Bytes bytes = ReadBytes(archive);
  MemoryBytes source(bytes);
  std::unique_ptr<ArchiveMembers> members = OpenSevenZip(source);
  ASSERT_TRUE(members);
  // How much of each member is read: none, some, or all (-1).
  const long reads[] = {100, 0, -1, 5000, 0};
  MemberHeader header;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(members->Next(header), Step::kMember) << members->Error();
    const Bytes expected = Packed(header.name);
    Bytes got;
    std::uint8_t buffer[4096];
    while (reads[i] < 0 || got.size() < static_cast<std::size_t>(reads[i])) {
      const std::int64_t n = members->Read(buffer);
      ASSERT_GE(n, 0) << members->Error();
      if (n == 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    const std::size_t compared = std::min(got.size(), expected.size());
    EXPECT_TRUE(
        std::equal(got.begin(), got.begin() + static_cast<long>(compared), expected.begin()))
        << header.name;
    if (reads[i] < 0) {
      EXPECT_EQ(got.size(), expected.size()) << header.name;
    }
  }
  EXPECT_EQ(members->Next(header), Step::kEnd);
}

TEST_F(SevenZipArchiveTest, EncryptedMembersAndEncryptedHeadersAskForAPassword) {
  const Listing data = ReadAll(ReadBytes(Make("-pSECRET")));
  ASSERT_EQ(data.last, Step::kEnd) << data.error;
  for (const Member& m : data.members) {
    const bool has_data = m.header.size.value_or(0) > 0;
    EXPECT_EQ(m.header.encrypted, has_data) << m.header.name;
    if (!has_data) continue;
    EXPECT_EQ(m.end, -1) << m.header.name;
    EXPECT_FALSE(m.unsupported) << m.header.name;
    EXPECT_EQ(m.error, m.header.name + " is encrypted: a password is needed");
  }

  const Listing header = ReadAll(ReadBytes(Make("-mhe=on -pSECRET")));
  EXPECT_EQ(header.last, Step::kFailed);
  EXPECT_EQ(header.error, "encrypted: a password is needed");
  EXPECT_TRUE(header.members.empty());
}

// A damaged archive fails where the damage is found, with what it is.
TEST_F(SevenZipArchiveTest, DamagedArchivesFailWithWhatIsDamaged) {
  const Bytes copy = ReadBytes(Make("-m0=Copy -mhc=off", "DISK.IMG README.TXT"));
  const Bytes packed = ReadBytes(Make("", "DISK.IMG README.TXT"));
  struct Case {
    const char* name;
    const Bytes& archive;
    std::size_t keep;        // bytes kept (truncated), or all of them
    std::size_t flip;        // a byte inverted there, unless past the end
    const char* next_error;  // where Next() fails, or ""
    const char* read_error;  // in the first member's Read error, or ""
  };
  const std::size_t all = SIZE_MAX;
  // clang-format off
  const Case cases[] = {
      {"cut in the signature",     copy,   5,               all, "not a 7z archive", ""},
      {"cut in the start header",  copy,   20,              all, "truncated", ""},
      {"only the start header",    copy,   32,              all, "truncated", ""},
      {"cut in the packed data",   copy,   copy.size() / 2, all, "truncated", ""},
      {"cut in the header",        copy,   copy.size() - 1, all, "truncated", ""},
      {"packed header cut",        packed, packed.size() - 40, all, "truncated", ""},
      {"start header flipped",     copy,   all,             16,  "damaged signature header", ""},
      {"stored data flipped",      copy,   all,             40,  "", "CRC error in DISK.IMG"},
      {"header flipped",           copy,   all,             copy.size() - 30, "damaged header: CRC error", ""},
      {"packed data flipped",      packed, all,             40,  "", "DISK.IMG"},
      {"packed header flipped",    packed, all,             packed.size() - 40, "damaged header", ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    Bytes archive(c.archive.begin(),
                  c.archive.begin() + static_cast<long>(std::min(c.keep, c.archive.size())));
    if (c.flip < archive.size()) archive[c.flip] ^= 0xFF;
    const Listing listing = ReadAll(archive);
    if (*c.next_error != '\0') {
      EXPECT_EQ(listing.last, Step::kFailed) << "case: " << c.name;
      EXPECT_EQ(listing.error.rfind(c.next_error, 0), 0u) << listing.error << " case: " << c.name;
      continue;
    }
    ASSERT_FALSE(listing.members.empty()) << listing.error << " case: " << c.name;
    const Member& first = listing.members[0];
    EXPECT_EQ(first.header.name, "DISK.IMG") << "case: " << c.name;
    EXPECT_EQ(first.end, -1) << "case: " << c.name;
    EXPECT_FALSE(first.unsupported) << "case: " << c.name;
    EXPECT_NE(first.error.find(c.read_error), std::string::npos)
        << first.error << " case: " << c.name;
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
  h.insert(h.end(), coders.begin(), coders.end());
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
    for (std::uint64_t i = 0; i < files; ++i)
      Append(h, {static_cast<std::uint8_t>('A' + i), 0, 0, 0});
  }
  Append(h, {0x00, 0x00});
  return h;
}

TEST(SevenZipHostileHeaderTest, AbsurdCountsSizesAndMemoryAreRefusedNotAllocated) {
  const Bytes data(16, 0x5A);
  struct Case {
    const char* name;
    Bytes header;
    const char* next_error;  // where Next() fails, or ""
    const char* read_error;  // member A's Read error, or ""
  };
  // clang-format off
  const Case cases[] = {
      {"4 GiB dictionary for a terabyte",
       Header({0x01, 0x23, 0x03, 0x01, 0x01, 0x05, 0x5D, 0xFF, 0xFF, 0xFF, 0xFF}, {1ull << 40}),
       "", "A: needs 4096 MiB of memory to unpack, more than 68 MiB"},
      {"LZMA2 dictionary of 4 GiB",
       Header({0x01, 0x21, 0x21, 0x01, 40}, {1ull << 40}),
       "", "A: needs 4096 MiB of memory"},
      {"a trillion files",
       Header({0x01, 0x01, 0x00}, {16}, 1ull << 40),
       "more than 65536 members", ""},
      {"coders bound in a ring",
       Header({0x03, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00}, {16, 16, 16}),
       "", "A: damaged header: a folder's coders are not one chain"},
      {"substreams larger than the folder",
       Header({0x01, 0x01, 0x00}, {16}, 2, {20}),
       "damaged header", ""},
      {"a folder of 2^60 coders",
       [] { Bytes b = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0x10}; return Header(b, {16}); }(),
       "damaged header", ""},
      {"LZMA data of zeros for a large size",
       Header({0x01, 0x23, 0x03, 0x01, 0x01, 0x05, 0x5D, 0x00, 0x00, 0x01, 0x00}, {1ull << 40}),
       "", "A: "},
      {"stored data shorter than recorded",
       Header({0x01, 0x01, 0x00}, {17}),
       "", "A: unpacks to fewer bytes than recorded"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const Listing listing = ReadAll(Archive(data, c.header));
    if (*c.next_error != '\0') {
      EXPECT_EQ(listing.last, Step::kFailed) << "case: " << c.name;
      EXPECT_EQ(listing.error.rfind(c.next_error, 0), 0u) << listing.error << " case: " << c.name;
      continue;
    }
    ASSERT_EQ(listing.members.size(), 1u) << listing.error << " case: " << c.name;
    EXPECT_EQ(listing.members[0].end, -1) << "case: " << c.name;
    EXPECT_EQ(listing.members[0].error.rfind(c.read_error, 0), 0u)
        << listing.members[0].error << " case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::containers
