// An archive or a compressed file read member by member: zip, 7z, tar
// (plain or compressed) and lone gzip, xz, lzma and bzip2 files, each
// recognised by its bytes. The container reader (container_reader.cpp)
// looks at every member's first bytes to find the diskette images and
// unpacks only the one asked for. 7z and tar are read by libarchive
// (libarchive_reader.h), the rest by the readers declared here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "containers/limits.h"
#include "containers/source_bytes.h"

namespace quentaro::containers {

// The Error() of an archive whose listing itself is encrypted: no damage,
// but nothing can be read of it without a password.
inline constexpr const char* kListingEncrypted = "encrypted: a password is needed";

struct MemberHeader {
  std::string name;                   // as the archive stores it; empty when it has none
  bool regular = true;                // a plain file, not a folder, a link or a device
  bool encrypted = false;             // its data cannot be read without a password
  std::optional<std::uint64_t> size;  // the unpacked size, where the archive records it
};

class ArchiveMembers {
 public:
  enum class Step { kMember, kEnd, kFailed };

  virtual ~ArchiveMembers() = default;

  // "zip archive", "7z archive", "tar archive", "tar archive (gzip)",
  // "gzip file", "xz file", "lzma file", "bzip2 file".
  virtual std::string Form() const = 0;
  // A lone compressed file: one member, which takes the file's own name
  // (without its last extension) when the file records none.
  virtual bool IsLoneFile() const = 0;

  // The next member's header; kFailed when the archive is damaged there
  // (Error()). Members come in the archive's own order.
  virtual Step Next(MemberHeader& header) = 0;
  // The current member's next unpacked bytes: how many were put in out, 0 at
  // its end once its check (CRC, size) has passed, -1 when it is damaged or
  // cannot be read (Error()). Next() may be called before a member is read
  // to its end.
  virtual std::int64_t Read(std::span<std::uint8_t> out) = 0;

  // Why the last call failed, as a message's tail: "truncated", "CRC error
  // in DISK.IMG", ...
  virtual std::string Error() const = 0;
  // The last failure is a method or feature this reader does not decode
  // (a zip member compressed with PPMd, say), not damage: a reader with more
  // methods may still read the file.
  virtual bool Unsupported() const = 0;
  // The last failure is a bound of ours reached (the time given, the bytes
  // a walk may unpack, the memory a decoder may take), not damage.
  virtual bool Limited() const { return false; }

  // The time the unpacking from here on is given, for a reading that goes
  // on where an earlier one stopped (a reader that takes no time limit
  // ignores it).
  virtual void SetDeadline(Deadline) {}
};

// The archive or compressed file source holds, or nothing when its bytes
// begin no form read here. The source must outlive what is returned.
std::unique_ptr<ArchiveMembers> OpenZip(SourceBytes& source);
// A zip method as a message names it: "Deflate64 (method 9)", "method 77".
std::string ZipMethodText(std::uint16_t method);
// A gzip, xz, lzma or bzip2 file: a tar archive inside it (read by
// libarchive over our unpacked stream), or a lone compressed file.
std::unique_ptr<ArchiveMembers> OpenCompressed(SourceBytes& source, Deadline deadline);

}  // namespace quentaro::containers
