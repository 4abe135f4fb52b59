// Unpacked bytes read in pieces: a stretch of a source, or a compressed
// stream (gzip, raw deflate, xz, lzma, bzip2) over another stream. Each
// compressed stream checks what its form records (CRC, size) and reports
// the end only once that check has passed, so a member read to its end is a
// member read sound.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "containers/source_bytes.h"

namespace quentaro::containers {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Up to out.size() next bytes: how many were put in out (more than zero
  // while any are left), 0 at the sound end, -1 when the stream is damaged
  // or cannot be read (Error() says why).
  virtual std::int64_t Read(std::span<std::uint8_t> out) = 0;
  virtual std::string Error() const = 0;
};

// [offset, offset + size) of source, or -1 when the source is shorter.
std::unique_ptr<ByteStream> SourceStream(SourceBytes& source, std::uint64_t offset,
                                         std::uint64_t size);

enum class Compression {
  kGzip,     // RFC 1952, members one after another as gzip reads them
  kDeflate,  // RFC 1951, raw (a zip member)
  kXz,
  kLzma,  // the older .lzma ("lzma alone") form
  kBzip2,
};

// The unpacked bytes of in. A stream cut short of the end its form records
// is damaged; bytes after that end are not part of it (gzip's trailing
// padding), except that gzip and xz read one stream after another.
std::unique_ptr<ByteStream> Decompress(Compression form, std::unique_ptr<ByteStream> in);

}  // namespace quentaro::containers
