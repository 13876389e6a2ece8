#pragma once
// How the client trusts servers: the system's own roots, per platform.

#include <curl/curl.h>

namespace http {

/// Sets the TLS trust options on the client's handle: on POSIX, OpenSSL's default verify
/// locations (so SSL_CERT_FILE and SSL_CERT_DIR apply); on Windows, the system store.
void applyTlsSettings(CURL* easy);

/// Whether the TLS layer of the transfer's connection holds received bytes that curl has not
/// read yet. On POSIX, `addBuffer` also puts a read buffer under that TLS layer (one socket
/// read for many records instead of two reads per record); from then on the caller must have
/// curl read while this is true, as curl reads only when the socket is readable. `addBuffer`
/// may be true only once the server's answer has begun to arrive, so that the layer is the
/// server's own and not that of a proxy whose tunnel is being set up. Always false on Windows,
/// where the TLS layer keeps no such bytes from curl.
bool tlsInputBuffered(CURL* easy, bool addBuffer);

}  // namespace http
