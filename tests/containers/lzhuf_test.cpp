// The LZHUF decoder on its own: a coded stream comes back byte for byte
// however it is read, matches reaching the far end of the ring included;
// bytes that were never coded end with their input, after a bounded output.
#include "containers/lzhuf.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "containers/teledisk_advanced.h"

namespace quentaro::containers {
namespace {

// Runs, bytes that do not repeat, and copies of stretches 3000 to 4000
// bytes back; long enough for the code's counts to be halved several times.
std::vector<std::uint8_t> Sample() {
  std::mt19937 random(15);
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < 100000) {
    switch (random() % 3) {
      case 0:
        bytes.insert(bytes.end(), 1 + random() % 200, static_cast<std::uint8_t>(random()));
        break;
      case 1:
        for (std::size_t n = random() % 300; n > 0; --n)
          bytes.push_back(static_cast<std::uint8_t>(random()));
        break;
      default:
        if (bytes.size() > 4000) {
          const std::size_t from = bytes.size() - 3000 - random() % 1001;
          for (std::size_t n = 0; n < 100; ++n) bytes.push_back(bytes[from + n]);
        }
    }
  }
  return bytes;
}

TEST(LzhufDecoderTest, GivesBackWhatWasCodedInPiecesOfAnySize) {
  const std::vector<std::uint8_t> sample = Sample();
  const std::vector<std::uint8_t> literal =
      test_support::LzhufCode(sample, test_support::LzhufMatches::None);
  const std::vector<std::uint8_t> matched =
      test_support::LzhufCode(sample, test_support::LzhufMatches::Sought);
  // Most of it is matches, which the decoder must follow.
  EXPECT_LT(matched.size() * 2, literal.size());
  for (const std::vector<std::uint8_t>* coded : {&literal, &matched}) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      LzhufDecoder decoder(*coded);
      std::vector<std::uint8_t> out;
      std::vector<std::uint8_t> buffer(piece);
      std::size_t n = 0;
      do {
        n = decoder.Read(buffer);
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
      } while (n == piece);
      ASSERT_GE(out.size(), sample.size()) << "piece " << piece;
      // Past the coded bytes only what the last byte's padding bits spell.
      EXPECT_LE(out.size(), sample.size() + 7) << "piece " << piece;
      out.resize(sample.size());
      EXPECT_TRUE(out == sample) << "piece " << piece;
    }
  }
}

TEST(LzhufDecoderTest, BytesThatWereNeverCodedEndWithTheirInput) {
  std::mt19937 random(7);
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{100000}}) {
    std::vector<std::uint8_t> noise(size);
    for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());
    LzhufDecoder decoder(noise);
    std::vector<std::uint8_t> buffer(65536);
    std::uint64_t total = 0;
    std::size_t n = 0;
    do {
      n = decoder.Read(buffer);
      total += n;
    } while (n == buffer.size());
    // Each code takes at least a bit and gives at most 60 bytes.
    EXPECT_LE(total, size * 8 * 60) << "size " << size;
    EXPECT_EQ(decoder.Read(buffer), 0u) << "size " << size;
  }
}

}  // namespace
}  // namespace quentaro::containers
