// POSIX only: OpenSSL as the client uses it: trust in its default verify locations, the end of
// a connection without close_notify, and the order of the TLS 1.3 suites.
#include <openssl/ssl.h>

#include "fetch/http/tls_native.h"

namespace http {
namespace {

constexpr const char* tls13Suites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

CURLcode setUpContext(CURL*, void* sslCtx, void*) {
  auto* ctx = static_cast<SSL_CTX*>(sslCtx);
  SSL_CTX_set_default_verify_paths(ctx);
  // A connection closed without the server's close_notify ends the TLS stream, as it did
  // before OpenSSL 3 made it an error: the body is then judged by its own framing, so that
  // one that ends with the connection is whole and one short of its length or last chunk is
  // "unexpected EOF", as over plain http.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  return CURLE_OK;
}

}  // namespace

TlsSettings tlsSettings() { return {}; }

void applyTlsTrust(CURL* easy) {
  // curl's own bundle path would replace the locations that OpenSSL reads from its settings.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &setUpContext);
  // OpenSSL's own TLS 1.3 suites, AES-128 first: as strong in practice and a quarter faster
  // to decrypt than AES-256.
  curl_easy_setopt(easy, CURLOPT_TLS13_CIPHERS, tls13Suites);
  curl_easy_setopt(easy, CURLOPT_PROXY_TLS13_CIPHERS, tls13Suites);
}

}  // namespace http
