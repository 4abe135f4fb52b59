// Test fixtures only: a TeleDisk image with "advanced compression", made
// from a normal one, since no Debian tool writes that form. The data after
// the 12-byte header is coded the way TeleDisk codes it, with the adaptive
// Huffman coder of LZHUF (314 symbols, frequencies halved at 8000h): every
// byte sent as a literal, or with matches too (runs of a byte, and repeats
// of bytes up to 4 KiB back) as a compressor finds them, without a real
// compressor's search for the longest.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace quentaro::test_support {

class LzhufCoder {
 public:
  LzhufCoder() {
    for (int i = 0; i < kSymbols; ++i) {
      freq_[i] = 1;
      son_[i] = i + kTable;
      parent_[i + kTable] = i;
    }
    for (int i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
      freq_[j] = freq_[i] + freq_[i + 1];
      son_[j] = i;
      parent_[i] = parent_[i + 1] = j;
    }
    freq_[kTable] = 0xFFFF;
    parent_[kRoot] = 0;
  }

  void Literal(std::uint8_t byte) { Symbol(byte); }

  // length (3 to 60) bytes copied from distance + 1 bytes back (distance
  // 0 to 4095): its length as a symbol after the literals, then the upper 6
  // bits of distance in their fixed code and the low 6 bits as they are.
  void Match(int length, unsigned distance) {
    Symbol(256 - 3 + length);
    // The fixed code gives 1 code of 3 bits, 3 of 4, 8 of 5, 12 of 6, 24 of 7
    // and 16 of 8 to the upper values in order, each code the next free one.
    static constexpr int kCodesOfLength[] = {1, 3, 8, 12, 24, 16};
    const unsigned upper = distance >> 6;
    unsigned first = 0;  // the upper value the codes of this length start at
    unsigned start = 0;  // the first code of this length, as 8 bits
    for (int length_bits = 3; length_bits <= 8; ++length_bits) {
      const unsigned count = static_cast<unsigned>(kCodesOfLength[length_bits - 3]);
      if (upper < first + count) {
        const unsigned code = (start >> (8 - length_bits)) + (upper - first);
        for (int b = length_bits - 1; b >= 0; --b) PutBit(((code >> b) & 1) != 0);
        break;
      }
      first += count;
      start += count * (256u >> length_bits);
    }
    for (int b = 5; b >= 0; --b) PutBit(((distance >> b) & 1) != 0);
  }

  std::vector<std::uint8_t> Finish() {
    if (bit_count_ != 0) out_.push_back(static_cast<std::uint8_t>(bits_ << (8 - bit_count_)));
    bit_count_ = 0;
    return out_;
  }

 private:
  static constexpr int kSymbols = 256 - 2 + 60;  // literals and match lengths
  static constexpr int kTable = kSymbols * 2 - 1;
  static constexpr int kRoot = kTable - 1;
  static constexpr unsigned kMaxFreq = 0x8000;

  void Symbol(int symbol) {
    // The path from the leaf up to the root, sent from the root down; a node
    // at an odd place is the second child of its parent.
    std::vector<bool> path;
    for (int k = parent_[symbol + kTable]; k != kRoot; k = parent_[k]) path.push_back((k & 1) != 0);
    for (auto bit = path.rbegin(); bit != path.rend(); ++bit) PutBit(*bit);
    Update(symbol);
  }

  void PutBit(bool bit) {
    bits_ = static_cast<std::uint8_t>((bits_ << 1) | (bit ? 1 : 0));
    if (++bit_count_ == 8) {
      out_.push_back(bits_);
      bit_count_ = 0;
    }
  }

  void Rebuild() {
    int j = 0;
    for (int i = 0; i < kTable; ++i) {
      if (son_[i] >= kTable) {
        freq_[j] = (freq_[i] + 1) / 2;
        son_[j] = son_[i];
        ++j;
      }
    }
    for (int i = 0, n = kSymbols; n < kTable; i += 2, ++n) {
      const unsigned f = freq_[i] + freq_[i + 1];
      int k = n - 1;
      while (f < freq_[k]) --k;
      ++k;
      for (int m = n; m > k; --m) {
        freq_[m] = freq_[m - 1];
        son_[m] = son_[m - 1];
      }
      freq_[k] = f;
      son_[k] = i;
    }
    for (int i = 0; i < kTable; ++i) {
      const int k = son_[i];
      if (k >= kTable) {
        parent_[k] = i;
      } else {
        parent_[k] = parent_[k + 1] = i;
      }
    }
  }

  void Update(int symbol) {
    if (freq_[kRoot] == kMaxFreq) Rebuild();
    int c = parent_[symbol + kTable];
    do {
      const unsigned k = ++freq_[c];
      int l = c + 1;
      if (k > freq_[l]) {
        while (k > freq_[++l]) {
        }
        --l;
        freq_[c] = freq_[l];
        freq_[l] = k;
        const int i = son_[c];
        parent_[i] = l;
        if (i < kTable) parent_[i + 1] = l;
        const int j = son_[l];
        son_[l] = i;
        parent_[j] = c;
        if (j < kTable) parent_[j + 1] = c;
        son_[c] = j;
        c = l;
      }
      c = parent_[c];
    } while (c != 0);
  }

  std::array<unsigned, kTable + 1> freq_{};
  std::array<int, kTable + kSymbols> parent_{};
  std::array<int, kTable> son_{};
  std::vector<std::uint8_t> out_;
  std::uint8_t bits_ = 0;
  int bit_count_ = 0;
};

// TeleDisk's header check: CRC-16, polynomial A097h, from 0, over bytes 0-9.
inline std::uint16_t TeleDiskCrc(const std::uint8_t* bytes, std::size_t count) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < count; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (bytes[i] << 8));
    for (int b = 0; b < 8; ++b) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0xA097 : crc << 1);
    }
  }
  return crc;
}

enum class LzhufMatches { None, Sought };

// bytes coded: each a literal, or where matches are sought, runs of a byte
// as matches 1 byte back and other repeats (of 3 bytes or more, up to 4000
// bytes back) as matches too, the longer of the two.
inline std::vector<std::uint8_t> LzhufCode(const std::vector<std::uint8_t>& bytes,
                                           LzhufMatches matches) {
  constexpr std::size_t kLongest = 60;
  constexpr std::size_t kWindow = 4000;
  LzhufCoder coder;
  std::vector<std::size_t> last_at(1 << 16, SIZE_MAX);  // by the next 3 bytes' hash
  auto hash = [&](std::size_t i) {
    return ((bytes[i] << 8) ^ (bytes[i + 1] << 4) ^ bytes[i + 2]) & 0xFFFF;
  };
  auto common = [&](std::size_t from, std::size_t i) {
    std::size_t n = 0;
    while (n < kLongest && i + n < bytes.size() && bytes[from + n] == bytes[i + n]) ++n;
    return n;
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t length = 0;
    std::size_t from = 0;
    if (matches == LzhufMatches::Sought && i + 3 <= bytes.size()) {
      if (i >= 1) {
        length = common(i - 1, i);
        from = i - 1;
      }
      const std::size_t earlier = last_at[hash(i)];
      if (earlier != SIZE_MAX && i - earlier <= kWindow) {
        const std::size_t n = common(earlier, i);
        if (n > length) {
          length = n;
          from = earlier;
        }
      }
    }
    const std::size_t step = length >= 3 ? length : 1;
    if (length >= 3) {
      coder.Match(static_cast<int>(length), static_cast<unsigned>(i - from - 1));
    } else {
      coder.Literal(bytes[i]);
    }
    for (std::size_t k = i; k < i + step && k + 3 <= bytes.size(); ++k) last_at[hash(k)] = k;
    i += step;
  }
  return coder.Finish();
}

// The same image with advanced compression: signature "td", the header's
// check made anew, the rest coded.
inline std::vector<std::uint8_t> ToAdvancedTeleDisk(const std::vector<std::uint8_t>& normal,
                                                    LzhufMatches matches = LzhufMatches::None) {
  constexpr std::size_t kHeaderBytes = 12;
  std::vector<std::uint8_t> out(normal.begin(), normal.begin() + kHeaderBytes);
  out[0] = 't';
  out[1] = 'd';
  const std::uint16_t crc = TeleDiskCrc(out.data(), 10);
  out[10] = static_cast<std::uint8_t>(crc & 0xFF);
  out[11] = static_cast<std::uint8_t>(crc >> 8);
  const std::vector<std::uint8_t> coded =
      LzhufCode(std::vector<std::uint8_t>(normal.begin() + kHeaderBytes, normal.end()), matches);
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

}  // namespace quentaro::test_support
