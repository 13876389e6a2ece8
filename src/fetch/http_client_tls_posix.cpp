// POSIX only: certificates are checked against OpenSSL's default verify locations.
#include <openssl/ssl.h>

#include "fetch/http_client_tls.h"

namespace http {
namespace {

CURLcode useDefaultVerifyPaths(CURL*, void* sslCtx, void*) {
  SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(sslCtx));
  return CURLE_OK;
}

}  // namespace

void applyTlsSettings(CURL* easy) {
  // curl's own bundle path would replace the locations that OpenSSL reads from its settings.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &useDefaultVerifyPaths);
}

}  // namespace http
