// The decompressing streams against files the Debian tools wrote (gzip, xz,
// xz --format=lzma, bzip2), read in pieces: the unpacked bytes are the
// original's, damage anywhere ends in a failure and never in a sound end,
// and nothing is unpacked before the caller asks for it.
#include "containers/byte_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "containers/container_fixtures.h"

namespace quentaro::containers {
namespace {

using test_support::InDir;
using test_support::ReadBytes;
using test_support::TempDir;
using test_support::WriteBytes;

using Bytes = std::vector<std::uint8_t>;

Bytes Sample(std::size_t size) { return test_support::SampleBytes(size); }

struct Outcome {
  Bytes bytes;
  std::int64_t last = 0;  // 0: the sound end; -1: a failure
  std::string error;
};

Outcome ReadAll(ByteStream& stream, std::size_t piece) {
  Outcome o;
  Bytes buffer(piece);
  for (;;) {
    const std::int64_t n = stream.Read(buffer);
    if (n <= 0) {
      o.last = n;
      if (n < 0) o.error = stream.Error();
      return o;
    }
    EXPECT_LE(static_cast<std::size_t>(n), piece);
    o.bytes.insert(o.bytes.end(), buffer.begin(), buffer.begin() + n);
  }
}

Outcome Unpack(Compression form, const Bytes& file, std::size_t piece = 10000) {
  MemoryBytes source(file);
  auto stream = Decompress(form, SourceStream(source, 0, file.size()));
  return ReadAll(*stream, piece);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Compressed files written by the tools, from Sample data.
class ByteStreamTest : public ::testing::Test {
 protected:
  // command reads data.bin and writes out.
  Bytes Tool(const std::string& command, const Bytes& data) {
    WriteBytes(dir_ / "data.bin", data);
    InDir(dir_, command + " < data.bin > out");
    return ReadBytes(dir_ / "out");
  }

  TempDir dir_{"byte-stream"};
};

TEST_F(ByteStreamTest, UnpacksWhatTheToolsWroteInPiecesOfAnySize) {
  const Bytes data = Sample(300000);
  const Bytes small = Sample(3000);
  struct Case {
    const char* name;
    Compression form;
    const char* command;
  };
  const Case cases[] = {
      {"gzip", Compression::kGzip, "gzip -c"},
      {"gzip -9 -N", Compression::kGzip, "gzip -9 -N -c"},
      {"xz", Compression::kXz, "xz -c"},
      {"xz crc32", Compression::kXz, "xz -C crc32 -c"},
      {"xz sha256", Compression::kXz, "xz -C sha256 -c"},
      {"lzma", Compression::kLzma, "xz --format=lzma -c"},
      {"bzip2", Compression::kBzip2, "bzip2 -c"},
      {"bzip2 -1", Compression::kBzip2, "bzip2 -1 -c"},
  };
  for (const Case& c : cases) {
    const Bytes file = Tool(c.command, data);
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{4099}}) {
      const Outcome o = Unpack(c.form, file, piece);
      EXPECT_EQ(o.last, 0) << o.error << " case: " << c.name << " piece " << piece;
      EXPECT_TRUE(o.bytes == data) << "case: " << c.name << " piece " << piece;
    }
    const Outcome bytewise = Unpack(c.form, Tool(c.command, small), 1);
    EXPECT_EQ(bytewise.last, 0) << bytewise.error << " case: " << c.name;
    EXPECT_TRUE(bytewise.bytes == small) << "case: " << c.name << " byte by byte";

    const Outcome empty = Unpack(c.form, Tool(c.command, {}));
    EXPECT_EQ(empty.last, 0) << empty.error << " case: " << c.name;
    EXPECT_TRUE(empty.bytes.empty()) << "case: " << c.name;
  }
}

TEST_F(ByteStreamTest, ReadsStreamsOneAfterAnotherAndWhatFollowsTheLastAsTheToolsDo) {
  const Bytes one = Sample(70000);
  const Bytes two = Sample(5000);
  const Bytes gz1 = Tool("gzip -c", one), gz2 = Tool("gzip -c", two);
  const Bytes xz1 = Tool("xz -c", one), xz2 = Tool("xz -c", two);
  const Bytes bz1 = Tool("bzip2 -c", one), bz2 = Tool("bzip2 -c", two);
  const Bytes lz1 = Tool("xz --format=lzma -c", one);
  const Bytes both = Concat({one, two});
  struct Case {
    const char* name;
    Compression form;
    Bytes file;
    Bytes expected;  // empty: the stream fails
  };
  const Case cases[] = {
      {"gzip members", Compression::kGzip, Concat({gz1, gz2}), both},
      {"gzip zero padding", Compression::kGzip, Concat({gz1, Bytes(1000, 0)}), one},
      // gzip itself ignores what begins no member after the last one.
      {"gzip other bytes after", Compression::kGzip, Concat({gz1, {'j', 'u', 'n', 'k'}}), one},
      {"gzip a lone 1F after", Compression::kGzip, Concat({gz1, {0x1F}}), one},
      {"gzip second member cut",
       Compression::kGzip,
       Concat({gz1, Bytes(gz2.begin(), gz2.end() - 3)}),
       {}},
      {"xz streams", Compression::kXz, Concat({xz1, xz2}), both},
      {"xz stream padding", Compression::kXz, Concat({xz1, Bytes(8, 0), xz2, Bytes(4, 0)}), both},
      {"xz padding not of four", Compression::kXz, Concat({xz1, Bytes(3, 0)}), {}},
      {"xz other bytes after", Compression::kXz, Concat({xz1, {'j', 'u', 'n', 'k'}}), {}},
      {"bzip2 streams", Compression::kBzip2, Concat({bz1, bz2}), both},
      // bzip2 itself ignores what begins no stream after the last one.
      {"bzip2 other bytes after", Compression::kBzip2, Concat({bz1, {0, 0, 'B', 'Z'}}), one},
      {"bzip2 second stream cut",
       Compression::kBzip2,
       Concat({bz1, Bytes(bz2.begin(), bz2.end() - 5)}),
       {}},
      {"lzma bytes after its end", Compression::kLzma, Concat({lz1, {1, 2, 3}}), one},
  };
  for (const Case& c : cases) {
    const Outcome o = Unpack(c.form, c.file);
    if (c.expected.empty()) {
      EXPECT_EQ(o.last, -1) << "case: " << c.name;
    } else {
      EXPECT_EQ(o.last, 0) << o.error << " case: " << c.name;
      EXPECT_TRUE(o.bytes == c.expected) << "case: " << c.name;
    }
  }
}

// Every damaged stream fails, whatever it gave before, and says why.
TEST_F(ByteStreamTest, DamagedStreamsFailAndSayWhy) {
  const Bytes data = Sample(200000);
  const Bytes gz = Tool("gzip -n -c", data);
  const Bytes gz_named = Tool("gzip -N -c", data);
  const Bytes xz = Tool("xz -c", data);
  const Bytes lz = Tool("xz --format=lzma -c", data);
  const Bytes bz = Tool("bzip2 -c", data);
  // gzip -n writes a header of its ten fixed bytes and no name: what lies
  // between it and the eight-byte trailer is the raw deflate stream.
  ASSERT_EQ(gz[3], 0) << "gzip -n kept a name";
  const Bytes deflate(gz.begin() + 10, gz.end() - 8);

  // Made for a dictionary larger than a stream may use: refused before
  // anything is allocated for it.
  const Bytes xz_large = Tool("xz --lzma2=dict=96MiB -c", data);
  Bytes lz_large = lz;
  lz_large[4] = 0x40;  // dictionary size, bytes 1 to 4 little-endian: 1 GiB
  const std::string memory = "needs more than 68 MiB of memory to unpack";

  auto cut = [](const Bytes& b, std::size_t keep) { return Bytes(b.begin(), b.begin() + keep); };
  auto flip = [](Bytes b, std::size_t at, std::uint8_t mask = 0x55) {
    b[at] ^= mask;
    return b;
  };
  const std::size_t g = gz.size();
  struct Case {
    const char* name;
    Compression form;
    Bytes file;
    const char* error;  // nullptr: any message
  };
  const Case cases[] = {
      {"gzip empty", Compression::kGzip, {}, "not gzip data"},
      {"gzip other data", Compression::kGzip, data, "not gzip data"},
      {"gzip header cut", Compression::kGzip, cut(gz, 6), "truncated"},
      {"gzip name cut", Compression::kGzip, cut(gz_named, 14), "truncated"},
      {"gzip data cut", Compression::kGzip, cut(gz, g / 2), "truncated"},
      {"gzip trailer cut", Compression::kGzip, cut(gz, g - 1), "truncated"},
      {"gzip no trailer", Compression::kGzip, cut(gz, g - 8), "truncated"},
      {"gzip CRC", Compression::kGzip, flip(gz, g - 6), "CRC error"},
      {"gzip size", Compression::kGzip, flip(gz, g - 2), "size error"},
      {"gzip method", Compression::kGzip, flip(gz, 2, 0x01), "unknown gzip compression method"},
      {"gzip reserved flag", Compression::kGzip, flip(gz, 3, 0x80), "damaged gzip header"},
      {"gzip data flipped", Compression::kGzip, flip(gz, g / 3), nullptr},
      {"deflate cut", Compression::kDeflate, cut(deflate, deflate.size() - 1), "truncated"},
      {"deflate half", Compression::kDeflate, cut(deflate, deflate.size() / 2), "truncated"},
      {"deflate bytes after", Compression::kDeflate, Concat({deflate, {0}}),
       "data after the end of the compressed stream"},
      {"deflate bad block type", Compression::kDeflate, {0x07, 0, 0}, "damaged compressed data"},
      {"xz empty", Compression::kXz, {}, nullptr},
      {"xz other data", Compression::kXz, data, "not xz data"},
      {"xz cut", Compression::kXz, cut(xz, xz.size() / 2), "truncated"},
      {"xz cut in its footer", Compression::kXz, cut(xz, xz.size() - 1), nullptr},
      {"xz data flipped", Compression::kXz, flip(xz, xz.size() / 2), nullptr},
      {"lzma cut", Compression::kLzma, cut(lz, lz.size() / 2), nullptr},
      {"lzma cut in its header", Compression::kLzma, cut(lz, 7), nullptr},
      {"lzma data flipped", Compression::kLzma, flip(lz, lz.size() / 2), nullptr},
      {"xz large dictionary", Compression::kXz, xz_large, memory.c_str()},
      {"lzma large dictionary", Compression::kLzma, lz_large, memory.c_str()},
      {"bzip2 empty", Compression::kBzip2, {}, "not bzip2 data"},
      {"bzip2 other data", Compression::kBzip2, data, "not bzip2 data"},
      {"bzip2 cut", Compression::kBzip2, cut(bz, bz.size() / 2), "truncated"},
      {"bzip2 cut at its end", Compression::kBzip2, cut(bz, bz.size() - 2), nullptr},
      {"bzip2 data flipped", Compression::kBzip2, flip(bz, bz.size() / 2), nullptr},
      {"bzip2 stream CRC", Compression::kBzip2, flip(bz, bz.size() - 3), nullptr},
  };
  for (const Case& c : cases) {
    const Outcome o = Unpack(c.form, c.file);
    EXPECT_EQ(o.last, -1) << "case: " << c.name;
    if (c.error != nullptr) {
      EXPECT_EQ(o.error, c.error) << "case: " << c.name;
    } else {
      EXPECT_FALSE(o.error.empty()) << "case: " << c.name;
    }
  }
}

// The stream beneath, counted, and giving at most a few bytes a read, so
// that what a decompressor takes shows how far it has unpacked.
class Trickle final : public ByteStream {
 public:
  Trickle(const Bytes& bytes, std::size_t& taken) : bytes_(bytes), taken_(taken) {}
  std::int64_t Read(std::span<std::uint8_t> out) override {
    const std::size_t n = std::min({out.size(), bytes_.size() - taken_, std::size_t{16}});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(taken_), n, out.begin());
    taken_ += n;
    return static_cast<std::int64_t>(n);
  }
  std::string Error() const override { return {}; }

 private:
  const Bytes& bytes_;
  std::size_t& taken_;
};

TEST_F(ByteStreamTest, UnpacksNoFurtherThanTheCallerReads) {
  // 16 MiB of zeros packs to a few kilobytes; sixty-four of them one after
  // another unpack to a gigabyte.
  struct Case {
    const char* name;
    Compression form;
    const char* command;
    int copies;
  };
  const Case cases[] = {
      {"gzip", Compression::kGzip, "gzip -9 -c", 64},
      {"xz", Compression::kXz, "xz -c", 64},
      {"bzip2", Compression::kBzip2, "bzip2 -9 -c", 64},
      {"lzma", Compression::kLzma, "xz --format=lzma -c", 1},
  };
  for (const Case& c : cases) {
    InDir(dir_, std::string("head -c 16M /dev/zero | ") + c.command + " > one");
    const Bytes one = ReadBytes(dir_ / "one");
    Bytes bomb;
    for (int i = 0; i < c.copies; ++i) bomb.insert(bomb.end(), one.begin(), one.end());
    std::size_t taken = 0;
    auto stream = Decompress(c.form, std::make_unique<Trickle>(bomb, taken));
    Bytes piece(64 * 1024);
    for (int i = 0; i < 16; ++i) {
      ASSERT_EQ(stream->Read(piece), static_cast<std::int64_t>(piece.size()))
          << stream->Error() << " case: " << c.name;
      ASSERT_TRUE(std::all_of(piece.begin(), piece.end(), [](std::uint8_t b) { return b == 0; }))
          << "case: " << c.name;
    }
    // A megabyte read takes a small part of the compressed bytes: no more
    // than the first of the streams, and a piece of the next at most.
    EXPECT_LT(taken, c.copies > 1 ? 2 * one.size() : one.size() / 4) << "case: " << c.name;
  }
}

TEST(SourceStreamTest, GivesItsStretchAndFailsWhereTheSourceEnds) {
  const Bytes file = Sample(1000);
  MemoryBytes source(file);
  struct Case {
    const char* name;
    std::uint64_t offset, size;
    std::size_t piece;
    std::size_t given;  // bytes read before the end or the failure
    std::int64_t last;
  };
  const Case cases[] = {
      {"whole", 0, 1000, 300, 1000, 0},        {"middle", 100, 250, 7, 250, 0},
      {"empty at the end", 1000, 0, 10, 0, 0}, {"past the end", 900, 200, 64, 100, -1},
      {"beyond it", 2000, 10, 64, 0, -1},
  };
  for (const Case& c : cases) {
    auto stream = SourceStream(source, c.offset, c.size);
    const Outcome o = ReadAll(*stream, c.piece);
    EXPECT_EQ(o.last, c.last) << "case: " << c.name;
    ASSERT_EQ(o.bytes.size(), c.given) << "case: " << c.name;
    EXPECT_TRUE(std::equal(o.bytes.begin(), o.bytes.end(), file.begin() + c.offset))
        << "case: " << c.name;
    if (c.last < 0) {
      EXPECT_EQ(o.error, "truncated") << "case: " << c.name;
    }
  }
}

TEST(ByteStreamFailureTest, AFailureBeneathIsTheStreamsOwn) {
  class Failing final : public ByteStream {
   public:
    std::int64_t Read(std::span<std::uint8_t>) override { return -1; }
    std::string Error() const override { return "read error"; }
  };
  for (const Compression form : {Compression::kGzip, Compression::kDeflate, Compression::kXz,
                                 Compression::kLzma, Compression::kBzip2}) {
    auto stream = Decompress(form, std::make_unique<Failing>());
    Bytes piece(100);
    EXPECT_EQ(stream->Read(piece), -1) << static_cast<int>(form);
    EXPECT_EQ(stream->Read(piece), -1) << static_cast<int>(form);
    EXPECT_EQ(stream->Error(), "read error") << static_cast<int>(form);
  }
}

}  // namespace
}  // namespace quentaro::containers
