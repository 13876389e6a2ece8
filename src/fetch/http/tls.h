#pragma once
// How the client trusts servers: the system's own roots, per platform.

#include <curl/curl.h>

#include "fetch/http/tls_settings.h"

namespace fetch::http {

/// Sets the TLS trust options on the client's handle: on POSIX, OpenSSL's default verify
/// locations (so SSL_CERT_FILE and SSL_CERT_DIR apply); on Windows, the system store. On
/// POSIX, a connection whose trusted certificates cannot be read (their file is there but does
/// not open) fails in its TLS set-up, and the cause goes to the std::string that
/// CURLOPT_SSL_CTX_DATA points to, when it is set. The checks themselves and the versions are
/// tlsSettings(), which the client applies afterwards.
void applyTlsTrust(CURL* easy);

}  // namespace fetch::http
