#pragma once
// How the client trusts servers: the system's own roots, per platform.

#include <curl/curl.h>

#include <string_view>
#include <vector>

#include "fetch/http/tls_settings.h"

namespace fetch::http {

/// Sets the TLS trust options on the client's handle: on POSIX, OpenSSL's default verify
/// locations (so SSL_CERT_FILE and SSL_CERT_DIR apply); on Windows, the system store. On
/// POSIX, a connection whose trusted certificates cannot be read (their file is there but does
/// not open) fails in its TLS set-up, and the cause goes to the std::string that
/// CURLOPT_SSL_CTX_DATA points to, when it is set. The checks themselves and the versions are
/// tlsSettings(), which the client applies afterwards.
void applyTlsTrust(CURL* easy);

// How a TLS stream ended. A connection closed at a record's end, with close_notify or without,
// ends the stream, and HTTP's framing then judges the body: a body with neither a length nor
// chunks ends there. RFC 9112 section 9.8 reads stricter (such a body is complete only after
// close_notify); we do not take that reading: servers that close without it are common, and
// Wine's Schannel reports no close_notify at all, so every such body would fail there. A
// connection that breaks off inside a record (a record's header or its bytes cut short) is a
// read error of an HTTP/1.x body, in both builds: "unexpected EOF"; before the answer's header
// is whole, the request fails as it does at a record's end.

/// Called once the response's header is in: the TLS stream that carries the response on
/// `easy` (the one nearest to HTTP: the server's, or an https proxy's when there is no tunnel)
/// is the one tlsStreamBrokeOff tells about. No-op where the system's library tells it itself.
void watchTlsStream(CURL* easy);

/// After a transfer ended with `result` and curl's error text `curlText`: whether its TLS stream
/// broke off inside a record. On POSIX, OpenSSL (with SSL_OP_IGNORE_UNEXPECTED_EOF) ends the
/// stream at any close, so the watched stream's record layer is read: bytes of an unfinished
/// record after the close. On Windows, the patched Schannel of the build
/// (scripts/patches/curl-schannel-close-ends-stream.patch) fails the read of such a close
/// with its own text, which is recognised here.
bool tlsStreamBrokeOff(CURLcode result, std::string_view curlText);

namespace test_hooks {
/// The checks of a TLS context as libcurl built it for a connection, read from the TLS library.
struct TlsContextChecks {
  bool verifyPeer = false;  ///< a chain that does not verify fails the handshake
  long minVersion = 0;      ///< the TLS library's own version numbers (0x0303 is TLS 1.2)
  long maxVersion = 0;
};
/// Test hook: the TLS contexts that libcurl built, the server's and an https proxy's, since the
/// last call, as the SSL_CTX hook found them (POSIX); empty on Windows, where Schannel's
/// credentials are built inside libcurl. Nothing is kept before the first call, which starts
/// the record (the installer never calls it).
std::vector<TlsContextChecks> tlsContextsBuilt();
}  // namespace test_hooks

}  // namespace fetch::http
