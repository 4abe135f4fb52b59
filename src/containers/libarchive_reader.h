// libarchive as a reader of archive members (archive_members.h), linked in
// statically with only the readers called here (7z, tar, zip), so that the
// containers module maps none of what Debian's shared libarchive stands on
// (libxml2, ICU, ...). It reads 7z and tar archives, and a zip only where
// our zip reader leaves a method to it. A tar inside a compressed stream
// is unpacked by our own streams (byte_stream.h), which check what the
// stream records (libarchive's gzip reader skips the CRC): libarchive sees
// only the unpacked tar. What libarchive allocates is bounded
// (libarchive_memory.h), and so is the time a reading may take (Deadline).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "containers/archive_members.h"
#include "containers/byte_stream.h"
#include "containers/limits.h"
#include "containers/source_bytes.h"

namespace quentaro::containers {

enum class LibarchiveFormats {
  kSevenZipOrTar,
  kZip,
};

// The archive source holds in one of formats, or nothing, with why in
// error, when libarchive takes it for none of them. The source must
// outlive what is returned.
std::unique_ptr<ArchiveMembers> OpenWithLibarchive(SourceBytes& source, LibarchiveFormats formats,
                                                   Deadline deadline, std::string& error);

// A stream of unpacked bytes whose first ones (up to a tar header's size)
// are already taken from it.
struct UnpackedStream {
  std::vector<std::uint8_t> head;
  std::unique_ptr<ByteStream> rest;
};

// The tar archive that unpacked holds, form naming it ("tar archive
// (gzip)"); nothing when libarchive takes it for no tar. Then unpacked is
// handed back whole, as it was given, unless rest has been read from (its
// rest is null then).
std::unique_ptr<ArchiveMembers> OpenTarInStream(UnpackedStream& unpacked, std::string form,
                                                Deadline deadline);

}  // namespace quentaro::containers
