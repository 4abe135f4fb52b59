// The unpacked size a lone compressed file records, read from its end
// without unpacking it: an xz file's indexes give it exactly; a gzip file's
// last member records its own size only (modulo 4 GiB), so for a file of
// several members it is a guess that only unpacking settles. A bzip2 file
// records none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "containers/source_bytes.h"

namespace quentaro::containers {

// form as ArchiveMembers::Form() names it ("gzip file", "xz file", ...).
std::optional<std::uint64_t> LoneFileSize(SourceBytes& source, const std::string& form);

}  // namespace quentaro::containers
