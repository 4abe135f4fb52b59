#include "containers/lzhuf.h"

#include <algorithm>

namespace quentaro::containers {

namespace {

constexpr std::size_t kRingMask = LzhufDecoder::kRingBytes - 1;
constexpr std::size_t kLongestMatch = 60;
constexpr int kFirstMatchSymbol = 256;
constexpr std::size_t kShortestMatch = 3;

// The frequencies are halved when the root's count reaches this, so the
// tree keeps adapting and no count overflows.
constexpr unsigned kMaxFreq = 0x8000;

// The fixed code of a distance's upper 6 bits: 1 code of 3 bits, 3 of 4, 8
// of 5, 12 of 6, 24 of 7 and 16 of 8, given out in order. Looked up by the
// next 8 bits of input: the upper bits it stands for and its length.
struct DistanceCodes {
  std::array<std::uint8_t, 256> upper{};
  std::array<std::uint8_t, 256> length{};
};

constexpr DistanceCodes MakeDistanceCodes() {
  constexpr int kCodesOfLength[] = {1, 3, 8, 12, 24, 16};  // lengths 3 to 8
  DistanceCodes codes;
  int upper = 0;
  std::size_t byte = 0;
  for (int length = 3; length <= 8; ++length) {
    for (int code = 0; code < kCodesOfLength[length - 3]; ++code, ++upper) {
      for (std::size_t n = 0; n < (std::size_t{256} >> length); ++n, ++byte) {
        codes.upper[byte] = static_cast<std::uint8_t>(upper);
        codes.length[byte] = static_cast<std::uint8_t>(length);
      }
    }
  }
  return codes;
}
constexpr DistanceCodes kDistanceCodes = MakeDistanceCodes();
static_assert(kDistanceCodes.upper[255] == 63 && kDistanceCodes.length[255] == 8);

}  // namespace

LzhufDecoder::LzhufDecoder(std::span<const std::uint8_t> input) : input_(input) {
  // Every symbol starts with a count of 1, the tree built over them pairwise.
  for (int s = 0; s < kSymbols; ++s) {
    freq_[s] = 1;
    child_[s] = s + kNodes;
    parent_[s + kNodes] = s;
  }
  for (int n = kSymbols, c = 0; n < kNodes; ++n, c += 2) {
    freq_[n] = freq_[c] + freq_[c + 1];
    child_[n] = c;
    parent_[c] = parent_[c + 1] = n;
  }
  freq_[kNodes] = 0xFFFF;  // stops the search for a node's new place
  parent_[kRoot] = 0;
  // The coder's ring starts as spaces, its last stretch (where the first
  // bytes arrive) aside; a match may reach back into the spaces.
  std::fill_n(ring_.begin(), kRingBytes - kLongestMatch, std::uint8_t{' '});
  ring_at_ = kRingBytes - kLongestMatch;
}

void LzhufDecoder::Refill() {
  while (bit_count_ <= 56 && next_byte_ < input_.size()) {
    bits_ |= std::uint64_t{input_[next_byte_++]} << (56 - bit_count_);
    bit_count_ += 8;
  }
}

bool LzhufDecoder::NextBit(unsigned& bit) {
  if (bit_count_ == 0) {
    Refill();
    if (bit_count_ == 0) return false;
  }
  bit = static_cast<unsigned>(bits_ >> 63);
  bits_ <<= 1;
  --bit_count_;
  return true;
}

bool LzhufDecoder::DecodeSymbol(int& symbol) {
  int node = child_[kRoot];
  while (node < kNodes) {
    if (bit_count_ == 0) {
      Refill();
      if (bit_count_ == 0) return false;
    }
    node = child_[node + static_cast<int>(bits_ >> 63)];
    bits_ <<= 1;
    --bit_count_;
  }
  symbol = node - kNodes;
  Count(symbol);
  return true;
}

bool LzhufDecoder::DecodeDistance(unsigned& distance) {
  // The code's first 8 bits name the upper 6 bits and the code's length;
  // the low 6 bits end the code's length + 6 bits.
  unsigned bits = 0;
  for (int i = 0; i < 8; ++i) {
    unsigned bit = 0;
    if (!NextBit(bit)) return false;
    bits = bits << 1 | bit;
  }
  const unsigned upper = kDistanceCodes.upper[bits];
  const int length = kDistanceCodes.length[bits];
  for (int i = 2; i < length; ++i) {
    unsigned bit = 0;
    if (!NextBit(bit)) return false;
    bits = bits << 1 | bit;
  }
  distance = upper << 6 | (bits & 0x3F);
  return true;
}

// One more of symbol: its leaf's count and those above it go up by one,
// each node that now outweighs the nodes after it trading places with the
// last of them, so the array stays sorted and the code stays optimal.
void LzhufDecoder::Count(int symbol) {
  if (freq_[kRoot] == kMaxFreq) Rebuild();
  int node = parent_[symbol + kNodes];
  do {
    const unsigned count = ++freq_[node];
    if (count > freq_[node + 1]) {
      // The last node still below count: the array is sorted, and the
      // sentinel past its end outweighs every count.
      const int place = static_cast<int>(
          std::lower_bound(freq_.begin() + node + 2, freq_.end(), count) - freq_.begin() - 1);
      freq_[node] = freq_[place];
      freq_[place] = count;
      const int moved = child_[node];
      parent_[moved] = place;
      if (moved < kNodes) parent_[moved + 1] = place;
      const int displaced = child_[place];
      child_[place] = moved;
      parent_[displaced] = node;
      if (displaced < kNodes) parent_[displaced + 1] = node;
      child_[node] = displaced;
      node = place;
    }
    node = parent_[node];
  } while (node != 0);
}

// The counts halved and the tree built anew from its leaves, in order.
void LzhufDecoder::Rebuild() {
  int leaves = 0;
  for (int n = 0; n < kNodes; ++n) {
    if (child_[n] >= kNodes) {
      freq_[leaves] = (freq_[n] + 1) / 2;
      child_[leaves] = child_[n];
      ++leaves;
    }
  }
  for (int c = 0, n = kSymbols; n < kNodes; c += 2, ++n) {
    const unsigned sum = freq_[c] + freq_[c + 1];
    int place = n - 1;
    while (sum < freq_[place]) --place;
    ++place;
    for (int m = n; m > place; --m) {
      freq_[m] = freq_[m - 1];
      child_[m] = child_[m - 1];
    }
    freq_[place] = sum;
    child_[place] = c;
  }
  for (int n = 0; n < kNodes; ++n) {
    const int c = child_[n];
    parent_[c] = n;
    if (c < kNodes) parent_[c + 1] = n;
  }
}

std::size_t LzhufDecoder::Read(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    if (match_left_ > 0) {
      const std::size_t count = std::min(match_left_, out.size() - filled);
      const std::size_t behind = (ring_at_ - match_from_) & kRingMask;
      if (behind >= count && match_from_ + count <= kRingBytes && ring_at_ + count <= kRingBytes) {
        // Neither end wraps and the match does not run into the bytes it
        // writes (as a run does): a plain copy gives what the byte loop does.
        const auto from = ring_.begin() + static_cast<std::ptrdiff_t>(match_from_);
        const auto to = ring_.begin() + static_cast<std::ptrdiff_t>(ring_at_);
        std::copy_n(from, count, to);
        std::copy_n(to, count, out.begin() + static_cast<std::ptrdiff_t>(filled));
        match_from_ = (match_from_ + count) & kRingMask;
        ring_at_ = (ring_at_ + count) & kRingMask;
        filled += count;
        match_left_ -= count;
        continue;
      }
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = ring_[match_from_];
        match_from_ = (match_from_ + 1) & kRingMask;
        ring_[ring_at_] = byte;
        ring_at_ = (ring_at_ + 1) & kRingMask;
        out[filled++] = byte;
      }
      match_left_ -= count;
      continue;
    }
    int symbol = 0;
    if (!DecodeSymbol(symbol)) break;
    if (symbol < kFirstMatchSymbol) {
      ring_[ring_at_] = static_cast<std::uint8_t>(symbol);
      ring_at_ = (ring_at_ + 1) & kRingMask;
      out[filled++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    unsigned distance = 0;
    if (!DecodeDistance(distance)) break;
    match_from_ = (ring_at_ - distance - 1) & kRingMask;
    match_left_ = static_cast<std::size_t>(symbol - kFirstMatchSymbol) + kShortestMatch;
  }
  return filled;
}

}  // namespace quentaro::containers
