// A container's or an archive's file as its readers see it: bytes read by
// offset, from memory (a file read whole) or from the file itself (an
// archive too large to hold). The source is never written to.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quentaro::containers {

class SourceBytes {
 public:
  virtual ~SourceBytes() = default;
  virtual std::uint64_t Size() const = 0;
  // Fills out from offset; false unless every byte of it was there.
  virtual bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

class MemoryBytes final : public SourceBytes {
 public:
  explicit MemoryBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// An open file descriptor (not owned), read with pread; a file that
// shrinks while it is read fails the read instead of giving zeros.
class FileBytes final : public SourceBytes {
 public:
  FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  int fd_;
  std::uint64_t size_;
};

}  // namespace quentaro::containers
