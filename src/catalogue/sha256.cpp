/*
 * Hashes a span of bytes in one pass through nettle and writes a digest as lowercase hex, two
 * characters a byte.
 */
#include "catalogue/sha256.h"

#include <nettle/sha2.h>

namespace quentaro::catalogue {

Sha256 DigestOf(std::span<const std::uint8_t> bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  Sha256 digest{};
  sha256_digest(&context, digest.size(), digest.data());
  return digest;
}

std::string ToHex(const Sha256& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (const std::uint8_t byte : digest) {
    // The high four bits go first, so 0x3A becomes 3a.
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

}  // namespace quentaro::catalogue
