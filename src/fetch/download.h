#pragma once
// Bringing the content of an https address into a local file.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "fetch/sha256_digest.h"

/// Downloads `url` into `filepath` (created or truncated, permissions 0666, before the
/// request is sent). Only status 200 succeeds; otherwise "bad status: <status text>".
/// The body is streamed in pieces of at most 32 KiB, each written whole right after the one
/// before and, with `expectedDigest`, fed to the SHA-256 in the same order; the digest of the
/// bytes written must then equal it. The file is never removed: after a failed request or a
/// bad status it is empty, after a failed copy it holds what arrived, after a digest
/// mismatch it holds everything. When the file cannot be opened nothing is sent.
///
/// Errors, one line each:
///  - "open FILE: text" / "write FILE: text" from the file system;
///  - "parse \"URL\": reason" for an address that does not parse;
///  - "Get \"URL\": cause" when no response arrives (connection, proxy, TLS, certificate,
///    redirect limit "stopped after 10 redirects"); the URL is the request that failed, with
///    any password shown as "***";
///  - "Get \"URL\": server response headers exceeded 204800 bytes; aborted" when the header
///    lines of one response (interim 1xx responses included) add up to more than 200 KiB, and
///    "Get \"URL\": server response header line exceeded 102400 bytes; aborted" for a single
///    line longer than 100 KiB: a server that never ends its header is given up this way;
///  - "bad status: 404 Not Found" and the like;
///  - a read error while copying: "unexpected EOF" for a body cut short, "gzip: ..." for
///    damaged gzip data (what was decoded up to and with the damage is written first), or
///    the transport's text (a reset connection, for one);
///  - "checksum mismatch for FILE: SHA-256 is <hex>, expected <hex>".
///
/// Time limits: connecting 30 s (name lookup included, to the server or to a proxy), TLS
/// handshake 10 s, a proxy's response to CONNECT 60 s (up to the end of its header: a status
/// line alone is no response; only 200 opens the tunnel);
/// none on the wait for the response or on the whole transfer. A body that stalls is given up
/// after 120 s without a single byte: the read error "stalled: no data received for 120 s".
Error downloadFile(const std::string& filepath, const std::string& url,
                   const std::optional<crypto::Sha256Digest>& expectedDigest = std::nullopt);
