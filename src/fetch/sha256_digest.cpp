/*
 * Parses 64 hex digits into a 32-byte SHA-256 digest, rejecting text of any other length or
 * character.
 */
#include "fetch/sha256_digest.h"

#include "base/text.h"

namespace fetch {

std::optional<Sha256Digest> parseSha256Digest(std::string_view hex) {
  Sha256Digest d{};
  if (hex.size() != 2 * d.size()) return std::nullopt;
  for (size_t i = 0; i < d.size(); ++i) {
    const int hi = base::text::hexValue(hex[2 * i]), lo = base::text::hexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit is the high nibble: "a7" gives 10 << 4 | 7 = 167.
    d[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return d;
}

}  // namespace fetch
