#pragma once
// Bringing the content of an https address into a local file. The texts below are the ones
// the user reads; the figures they bound (time limits, the redirect chain, the piece size, the
// header bounds) are stated once, in fetch/http/limits.h.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "fetch/sha256_digest.h"

/// Downloads `url` into `filepath` (created or truncated, permissions 0666, before the
/// request is sent). Only status 200 succeeds; otherwise "bad status: <status text>".
/// The body is streamed in pieces of at most pieceSize, each written whole right after the
/// one before and, with `expectedDigest`, fed to the SHA-256 in the same order; the digest of
/// the bytes written must then equal it. The file is never removed: after a failed request or a
/// bad status it is empty, after a failed copy it holds what arrived, after a digest
/// mismatch it holds everything. When the file cannot be opened nothing is sent.
///
/// Errors, one line each, built where they are named (the figures are those of
/// fetch/http/limits.h):
///  - "open FILE: text" / "write FILE: text" from the file system (platform::fileOpError);
///  - fetch::http::parseError, "parse \"URL\": reason", for an address that does not parse;
///  - fetch::http::requestError, "Get \"URL\": cause", when no usable response arrives, the URL
///    that of the request that failed with any password shown as "***"; the causes are those of
///    fetch/http/failure_text.h (the redirect limit, a header beyond maxHeaderBytes,
///    maxHttp2HeaderBytes or maxHeaderLines, one line beyond curlMaxHeaderLineBytes, a phase of
///    a new connection beyond its TimeLimits, the stall limit before the header, a body whose
///    length is in doubt, a request the server refused and that may not be sent again), the
///    proxy's reason text for a CONNECT answer other than 200, too few file descriptors
///    ("socket: Too many open files", "cannot read the trusted certificates: open FILE: Too many
///    open files"), or the transport's own text;
///  - "bad status: 404 Not Found" and the like; a 101 answer is final too ("bad status: 101
///    Switching Protocols"), the other 1xx are passed over;
///  - a read error while copying: fetch::http::unexpectedEof for a body cut short (a TLS record
///    cut inside included), fetch::http::stallCause for a server gone silent,
///    fetch::http::headerLinesCause for a trailer past the header's line bound, "gzip: ..." for
///    damaged gzip data (what was decoded up to and with the damage is written first), or the
///    transport's text (a reset connection, for one);
///  - "checksum mismatch for FILE: SHA-256 is <hex>, expected <hex>".
///
/// Memory that runs out, in the client's allocations or in libcurl's, throws std::bad_alloc.
///
/// Time limits (fetch::http::TimeLimits): connecting (name lookup included, to the server or to
/// a proxy), the TLS handshake, a proxy's response to CONNECT (up to the end of its header: a
/// status line alone is no response; only 200 opens the tunnel), an https proxy's own TLS
/// handshake (the TLS limit; a SOCKS5 negotiation counts as connecting); none on the whole
/// transfer. Once the request is out, the stall limit without a single byte from the server
/// ends it, before the header as well as in the body, over HTTP/1.1 and HTTP/2 alike.
base::Error downloadFile(const std::string& filepath, const std::string& url,
                         const std::optional<fetch::Sha256Digest>& expectedDigest = std::nullopt);
