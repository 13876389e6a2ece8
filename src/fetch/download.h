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
/// Errors, one line each:
///  - "open FILE: text" / "write FILE: text" from the file system;
///  - "parse \"URL\": reason" for an address that does not parse;
///  - "Get \"URL\": cause" when no response arrives (connection, proxy, TLS, certificate,
///    redirect limit "stopped after 10 redirects"); the URL is the request that failed, with
///    any password shown as "***"; too few file descriptors read as such ("socket: Too many
///    open files", "cannot read the trusted certificates: open FILE: Too many open files");
///  - "Get \"URL\": server response headers exceeded 204800 bytes; aborted" when the header
///    lines of one response (interim 1xx responses included) add up to more than
///    maxHeaderBytes, and "Get \"URL\": server response header line exceeded 102400 bytes;
///    aborted" for a single line longer than libcurl's curlMaxHeaderLineBytes: a server that
///    never ends its header is given up this way (over HTTP/2 the bound is maxHttp2HeaderBytes:
///    "... exceeded 131072 bytes; aborted"), as is one of more than maxHeaderLines lines
///    ("... server response headers exceeded 4096 lines; aborted"; trailer lines count too, and
///    past the bound in the trailer this is the read error, after the body's bytes);
///  - "Get \"URL\": cause" for a response whose body length is in doubt (conflicting or
///    malformed Content-Length values, a transfer coding other than chunked);
///  - "bad status: 404 Not Found" and the like; a 101 answer is final too ("bad status: 101
///    Switching Protocols"), the other 1xx are passed over;
///  - a read error while copying: "unexpected EOF" for a body cut short, "gzip: ..." for
///    damaged gzip data (what was decoded up to and with the damage is written first), or
///    the transport's text (a reset connection, for one);
///  - "checksum mismatch for FILE: SHA-256 is <hex>, expected <hex>".
///
/// Memory that runs out, in the client's allocations or in libcurl's, throws std::bad_alloc.
///
/// Time limits (TimeLimits): connecting (name lookup included, to the server or to a proxy),
/// the TLS handshake, a proxy's response to CONNECT (up to the end of its header: a status line
/// alone is no response; only 200 opens the tunnel), an https proxy's own TLS handshake (the
/// TLS limit; a SOCKS5 negotiation counts as connecting); none on the whole transfer. Once the
/// request is out, the stall limit without a single byte from the server ends it, before the
/// header as well as in the body, over HTTP/1.1 and HTTP/2 alike: the cause "stalled: no data
/// received for 120 s" (before the header, in "Get \"URL\": ...") or the same text as the
/// read error (in the body).
base::Error downloadFile(const std::string& filepath, const std::string& url,
                         const std::optional<fetch::Sha256Digest>& expectedDigest = std::nullopt);
