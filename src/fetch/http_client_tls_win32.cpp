// Windows only: certificates are checked by the system against its trusted roots (Schannel).
#include "fetch/http_client_tls.h"

namespace http {

void applyTlsSettings(CURL* easy) {
  // An unreachable revocation server must not stop a download.
  const long options = CURLSSLOPT_NATIVE_CA | CURLSSLOPT_REVOKE_BEST_EFFORT;
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, options);
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_OPTIONS, options);
}

}  // namespace http
