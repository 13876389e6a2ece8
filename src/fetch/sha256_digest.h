#pragma once
// A SHA-256 digest: what fetch::Sha256 gives and what a download is checked against.

#include <array>
#include <optional>
#include <string_view>

namespace fetch {

/// The 32 bytes of a SHA-256 digest; equal digests compare equal with ==.
using Sha256Digest = std::array<unsigned char, 32>;

/// The digest written as 64 hexadecimal digits (either case); nullopt for any other text.
std::optional<Sha256Digest> parseSha256Digest(std::string_view hex);

}  // namespace fetch
