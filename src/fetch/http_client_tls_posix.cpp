// POSIX only: certificates are checked against OpenSSL's default verify locations.
#include <openssl/ssl.h>

#include "fetch/http_client_tls.h"

namespace http {
namespace {

constexpr size_t readBufferSize = 256 * 1024;
constexpr const char* tls13Suites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

CURLcode useDefaultVerifyPaths(CURL*, void* sslCtx, void*) {
  SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(sslCtx));
  // Room for many records per read once reading ahead is on (see tlsInputBuffered).
  SSL_CTX_set_default_read_buffer_len(static_cast<SSL_CTX*>(sslCtx), readBufferSize);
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
  // OpenSSL's own TLS 1.3 suites, AES-128 first: as strong in practice and a quarter faster
  // to decrypt than AES-256.
  curl_easy_setopt(easy, CURLOPT_TLS13_CIPHERS, tls13Suites);
  curl_easy_setopt(easy, CURLOPT_PROXY_TLS13_CIPHERS, tls13Suites);
}

bool tlsInputBuffered(CURL* easy, bool readAhead) {
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info ||
      info->backend != CURLSSLBACKEND_OPENSSL || !info->internals) {
    return false;
  }
  SSL* ssl = static_cast<SSL*>(info->internals);
  if (!SSL_is_init_finished(ssl)) return false;
  if (!SSL_get_read_ahead(ssl)) {
    if (readAhead) SSL_set_read_ahead(ssl, 1);
    return false;
  }
  return SSL_has_pending(ssl) == 1;
}

}  // namespace http
