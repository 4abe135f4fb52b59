// Test fixtures only: a TeleDisk image with "advanced compression", made
// from a normal one, since no Debian tool writes that form. The data after
// the 12-byte header is coded the way TeleDisk codes it, with the adaptive
// Huffman coder of LZHUF (314 symbols, frequencies halved at 8000h), every
// byte sent as a literal: a valid stream that any LZHUF decoder must read,
// without the match search a real compressor adds.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quentaro::test_support {

class LzhufLiteralCoder {
 public:
  LzhufLiteralCoder() {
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

  void Literal(std::uint8_t byte) {
    // The path from the leaf up to the root, sent from the root down; a node
    // at an odd place is the second child of its parent.
    std::vector<bool> path;
    for (int k = parent_[byte + kTable]; k != kRoot; k = parent_[k]) path.push_back((k & 1) != 0);
    for (auto bit = path.rbegin(); bit != path.rend(); ++bit) PutBit(*bit);
    Update(byte);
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

// The same image with advanced compression: signature "td", the header's
// check made anew, the rest coded.
inline std::vector<std::uint8_t> ToAdvancedTeleDisk(const std::vector<std::uint8_t>& normal) {
  constexpr std::size_t kHeaderBytes = 12;
  std::vector<std::uint8_t> out(normal.begin(), normal.begin() + kHeaderBytes);
  out[0] = 't';
  out[1] = 'd';
  const std::uint16_t crc = TeleDiskCrc(out.data(), 10);
  out[10] = static_cast<std::uint8_t>(crc & 0xFF);
  out[11] = static_cast<std::uint8_t>(crc >> 8);
  LzhufLiteralCoder coder;
  for (std::size_t i = kHeaderBytes; i < normal.size(); ++i) coder.Literal(normal[i]);
  const std::vector<std::uint8_t> coded = coder.Finish();
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

}  // namespace quentaro::test_support
