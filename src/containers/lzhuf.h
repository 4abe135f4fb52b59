// LZHUF, the coding of TeleDisk's advanced compression: LZSS over a 4 KiB
// ring (matches of 3 to 60 bytes), its literals and match lengths sent in
// an adaptive Huffman code and the upper 6 bits of each match's distance in
// a fixed one. Decoded on demand, so a reader holds only the ring and what
// it asks for; the stream has no length of its own and ends with its input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quentaro::containers {

class LzhufDecoder {
 public:
  explicit LzhufDecoder(std::span<const std::uint8_t> input);

  // Fills out with the next bytes of the stream; fewer only where the input
  // ends (a code it cuts short is dropped). Each code read takes at least
  // one bit of input, so a hostile stream ends with its input too.
  std::size_t Read(std::span<std::uint8_t> out);

  static constexpr int kSymbols = 256 + 60 - 2;  // literals, then match lengths 3 to 60
  static constexpr int kNodes = kSymbols * 2 - 1;
  static constexpr std::size_t kRingBytes = 4096;

 private:
  static constexpr int kRoot = kNodes - 1;

  void Refill();
  bool NextBit(unsigned& bit);
  bool DecodeSymbol(int& symbol);
  bool DecodeDistance(unsigned& distance);
  void Count(int symbol);
  void Rebuild();

  std::span<const std::uint8_t> input_;
  std::size_t next_byte_ = 0;
  std::uint64_t bits_ = 0;  // unread bits, the next one at the top
  int bit_count_ = 0;

  // The code tree as an array sorted by frequency: node n's children are
  // child_[n] and child_[n] + 1, or child_[n] is kNodes + a symbol at a
  // leaf; parent_ of kNodes + s is the leaf of symbol s.
  std::array<unsigned, kNodes + 1> freq_{};
  std::array<int, kNodes + kSymbols> parent_{};
  std::array<int, kNodes> child_{};

  std::array<std::uint8_t, kRingBytes> ring_{};
  std::size_t ring_at_ = 0;
  std::size_t match_from_ = 0;  // where the match being copied reads the ring
  std::size_t match_left_ = 0;
};

}  // namespace quentaro::containers
