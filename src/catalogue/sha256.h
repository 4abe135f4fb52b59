// SHA-256 of bytes, by nettle (the library the archive readers already link
// for zip's encryption), for the digests the catalogue keeps of images and
// files.
#pragma once

#include <cstdint>
#include <span>

#include "catalogue/catalogue.h"

namespace quentaro::catalogue {

Sha256 DigestOf(std::span<const std::uint8_t> bytes);

}  // namespace quentaro::catalogue
