#include "containers/image_builder.h"

#include <algorithm>

#include "containers/limits.h"
#include "dos/little_endian.h"

namespace quentaro::containers {

namespace {

constexpr std::uint64_t kBootSectorBytes = 512;

// How many leading bytes the FAT reader may read of the image whose boot
// sector this is: up to the end of its root directory where the parameter
// block gives one, else (a DOS 1 diskette, or no FAT volume at all) the
// whole of a diskette.
std::uint64_t LeadingBytes(std::span<const std::uint8_t> boot) {
  const std::uint32_t bytes_per_sector = dos::Le16(boot, 11);
  const std::uint32_t reserved = dos::Le16(boot, 14);
  const std::uint32_t fats = boot[16];
  const std::uint32_t root_entries = dos::Le16(boot, 17);
  const std::uint32_t sectors_per_fat = dos::Le16(boot, 22);
  const bool sound = bytes_per_sector >= 512 && bytes_per_sector <= 4096 &&
                     (bytes_per_sector & (bytes_per_sector - 1)) == 0 && reserved != 0 &&
                     fats != 0 && sectors_per_fat != 0 && root_entries != 0;
  if (!sound) return kMaxDisketteBytes;
  const std::uint64_t before_root =
      (std::uint64_t{reserved} + std::uint64_t{fats} * sectors_per_fat) * bytes_per_sector;
  const std::uint64_t root = std::uint64_t{root_entries} * 32;
  const std::uint64_t end =
      before_root + (root + bytes_per_sector - 1) / bytes_per_sector * bytes_per_sector;
  return std::min(end, kMaxImageBytes);
}

bool g_image_digests = false;

}  // namespace

void MakeImageDigests() { g_image_digests = true; }
bool ImageDigestsMade() { return g_image_digests; }

ImageDigest::ImageDigest() { sha256_init(&context_); }

void ImageDigest::Digest(std::span<const std::uint8_t> bytes) {
  sha256_update(&context_, bytes.size(), bytes.data());
  done_ += bytes.size();
}

void ImageDigest::Zeros(std::uint64_t count) {
  static constexpr std::uint8_t kZeros[4096] = {};
  while (count > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof kZeros));
    Digest(std::span(kZeros, n));
    count -= n;
  }
}

// Digests what was kept ahead from where the digest has got to.
void ImageDigest::TakeAhead() {
  while (!lost_ && !ahead_.empty() && ahead_.begin()->first <= done_) {
    auto first = ahead_.begin();
    if (first->first < done_) {
      lost_ = true;  // it overlaps bytes already digested
      break;
    }
    Digest(first->second);
    ahead_.erase(first);
  }
}

void ImageDigest::Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (lost_ || bytes.empty()) return;
  if (offset < done_) {
    lost_ = true;
    ahead_.clear();
    return;
  }
  if (offset == done_) {
    Digest(bytes);
    TakeAhead();
    return;
  }
  const auto [at, added] = ahead_.try_emplace(offset, bytes.begin(), bytes.end());
  if (!added) lost_ = true;  // the same place written twice
}

void ImageDigest::Fill(std::uint64_t offset, std::uint8_t value, std::uint64_t count) {
  static constexpr std::size_t kPiece = 4096;
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(count, kPiece)),
                                  value);
  while (count > 0 && !lost_) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, kPiece));
    Write(offset, std::span(piece).first(n));
    offset += n;
    count -= n;
  }
}

std::optional<std::array<std::uint8_t, 32>> ImageDigest::Finish(std::uint64_t size) && {
  // What was never written reads as zeros: up to each piece kept ahead, and
  // after the last.
  while (!lost_ && !ahead_.empty()) {
    Zeros(ahead_.begin()->first - done_);
    TakeAhead();
  }
  if (lost_ || done_ > size) return std::nullopt;
  Zeros(size - done_);
  std::array<std::uint8_t, 32> digest{};
  sha256_digest(&context_, digest.size(), digest.data());
  return digest;
}

ImageBuilder::ImageBuilder() : keep_(kMaxDisketteBytes) {
  if (g_image_digests) digest_ = std::make_unique<ImageDigest>();
}

bool ImageBuilder::Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (offset > kMaxImageBytes || bytes.size() > kMaxImageBytes - offset) return false;
  if (digest_) digest_->Write(offset, bytes);
  Store(offset, bytes);
  return true;
}

void ImageBuilder::Store(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  const std::uint64_t end = offset + bytes.size();
  if (offset < keep_) {
    const std::uint64_t kept_end = std::min(end, keep_);
    if (kept_.size() < kept_end) kept_.resize(kept_end);
    std::copy_n(bytes.begin(), kept_end - offset,
                kept_.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  size_ = std::max(size_, end);
  if (!boot_seen_ && offset == 0 && bytes.size() >= kBootSectorBytes) {
    boot_seen_ = true;
    KeepOnly(LeadingBytes(bytes.first(kBootSectorBytes)));
  } else if (!boot_seen_ && kept_.size() >= kBootSectorBytes && offset < kBootSectorBytes) {
    // The boot sector came in pieces; it counts once all of it is here.
    boot_seen_ = true;
    KeepOnly(LeadingBytes(std::span(kept_).first(kBootSectorBytes)));
  }
}

bool ImageBuilder::Fill(std::uint64_t offset, std::uint8_t value, std::uint64_t count) {
  if (offset > kMaxImageBytes || count > kMaxImageBytes - offset) return false;
  // Digested whole here: past the kept part the pieces below are not
  // stored, only counted.
  if (digest_) digest_->Fill(offset, value, count);
  // In pieces, so a fill of the data area costs no memory it is not kept in;
  // only as much of the piece is filled as is written, so filling a sector
  // costs a sector.
  static constexpr std::size_t kPiece = 4096;
  std::uint8_t piece[kPiece];
  std::size_t filled = 0;
  while (count > 0) {
    if (offset >= keep_) {
      // The kept part only ever shrinks: past it nothing is stored, only
      // the size grows.
      size_ = std::max(size_, offset + count);
      return true;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, kPiece));
    if (filled < n) {
      std::fill_n(piece + filled, n - filled, value);
      filled = n;
    }
    Store(offset, std::span<const std::uint8_t>(piece, n));
    offset += n;
    count -= n;
  }
  return true;
}

void ImageBuilder::KeepOnly(std::uint64_t bytes) {
  keep_ = bytes;
  if (kept_.size() > keep_) {
    kept_.resize(keep_);
    kept_.shrink_to_fit();
  }
}

void ImageBuilder::Finish(host::DisketteImage& image) && {
  if (kept_.size() < std::min(size_, keep_)) kept_.resize(std::min(size_, keep_));
  image.bytes = std::move(kept_);
  image.size = size_;
  if (digest_) image.sha256 = std::move(*digest_).Finish(size_);
}

}  // namespace quentaro::containers
