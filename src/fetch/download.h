#pragma once
// Bringing the content of an https address into a local file.

#include <array>
#include <optional>
#include <string>

#include "platform/error.h"

using Sha256Digest = std::array<unsigned char, 32>;

/// Downloads `url` into `filepath` (created or truncated, permissions 0666, before the
/// request is sent). Only status 200 succeeds; otherwise "bad status: <status text>".
/// The body is streamed in pieces of at most 32 KiB; with `expectedDigest`, the SHA-256 of
/// the bytes written must equal it. The file is never removed: after a failed request or a
/// bad status it is empty, after a failed copy it holds what arrived, after a digest
/// mismatch it holds everything. When the file cannot be opened nothing is sent.
Error downloadFile(const std::string& filepath, const std::string& url,
                   const std::optional<Sha256Digest>& expectedDigest = std::nullopt);
