// The diskette image a decoder unpacks, built as its bytes arrive. Only the
// leading part that the FAT reader looks at (boot sector, FATs and root
// directory, as the boot sector places them) is kept; the rest is counted
// and passes through, so reading a diskette costs kilobytes of memory and
// no copy of its data area, whatever its size. Every decoder still unpacks
// and checks the whole image: damage anywhere in it is found.
#pragma once

#include <nettle/sha2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "host/drives/diskette_container.h"

namespace quentaro::containers {

// Whether the images built from now on get the SHA-256 of their bytes
// (DisketteImage::sha256): once turned on, by a read that asked for it, it
// stays on for the process, since the images read next are asked for again
// with it.
void MakeImageDigests();
bool ImageDigestsMade();

// The SHA-256 of an image whose bytes are written in any order: the bytes
// in order from the first are digested as they come, any written ahead of
// them kept until the bytes before them are there (a sector container's
// interleaved sectors), and bytes never written count as the zeros they
// read as. Bytes written again over digested ones leave no digest.
class ImageDigest {
 public:
  ImageDigest();
  void Write(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  void Fill(std::uint64_t offset, std::uint8_t value, std::uint64_t count);
  // The digest of size bytes, or nothing.
  std::optional<std::array<std::uint8_t, 32>> Finish(std::uint64_t size) &&;

 private:
  void Digest(std::span<const std::uint8_t> bytes);
  void Zeros(std::uint64_t count);
  void TakeAhead();

  sha256_ctx context_;
  std::uint64_t done_ = 0;  // the bytes digested
  std::map<std::uint64_t, std::vector<std::uint8_t>> ahead_;
  bool lost_ = false;
};

class ImageBuilder {
 public:
  // Bytes are written at any offset below the limit, in any order; a
  // sector container writes each sector where a raw image holds it.
  ImageBuilder();

  // False, and nothing written, when the bytes would reach past
  // kMaxImageBytes (limits.h).
  bool Write(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  bool Fill(std::uint64_t offset, std::uint8_t value, std::uint64_t count);
  bool Append(std::span<const std::uint8_t> bytes) { return Write(size_, bytes); }

  // One past the last byte written so far.
  std::uint64_t Size() const { return size_; }
  // Whether the byte at offset belongs to the leading part (as far as the
  // boot sector, once written, tells; every byte does before it).
  bool Keeps(std::uint64_t offset) const { return offset < keep_; }

  // The image's leading part and its whole size, into image (its kind,
  // member and geometry are the caller's). Bytes never written read as
  // zeros: a decoder gives an image only once it has written all of it.
  void Finish(host::DisketteImage &image) &&;

 private:
  // Write without the digest: the bytes kept, the size counted.
  void Store(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  void KeepOnly(std::uint64_t bytes);

  std::vector<std::uint8_t> kept_;
  std::uint64_t keep_;  // how many leading bytes are kept
  bool boot_seen_ = false;
  std::uint64_t size_ = 0;
  std::unique_ptr<ImageDigest> digest_;  // while ImageDigestsMade()
};

}  // namespace quentaro::containers
