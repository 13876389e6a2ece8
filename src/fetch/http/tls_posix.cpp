// POSIX only: OpenSSL as the client uses it: trust in its default verify locations, the end of
// a connection, and the order of the TLS 1.3 suites.
#include <fcntl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fetch/http/tls.h"

namespace fetch::http {
namespace {

constexpr const char* tls13Suites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

// OpenSSL reads its default certificate file quietly: a file it cannot open (no file
// descriptor left, no right to read) leaves the store empty, and the server's chain then fails
// as if it were untrusted. A file that is not there is no failure: the certificate directory
// may hold the roots. The file is opened once more here, with the same chances, to tell.
std::string unreadableTrustStore() {
  const char* fromEnv = std::getenv(X509_get_default_cert_file_env());
  const std::string file = fromEnv && *fromEnv ? fromEnv : X509_get_default_cert_file();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (errno == ENOENT || errno == ENOTDIR) return {};
  return "cannot read the trusted certificates: open " + file + ": " + std::strerror(errno);
}

CURLcode prepareContext(CURL*, void* sslCtx, void* cause) {
  auto* ctx = static_cast<SSL_CTX*>(sslCtx);
  // A connection closed without TLS's close_notify ends its stream; HTTP's framing judges
  // whether the response was whole ("unexpected EOF" for a body short of its length, "Empty
  // reply from server" for no response), as it does over plain http. Without this, OpenSSL 3
  // fails the read with its own text.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_default_verify_paths(ctx);
  std::string failure = unreadableTrustStore();
  if (failure.empty()) return CURLE_OK;
  if (cause) static_cast<std::string*>(cause)->swap(failure);
  return CURLE_SSL_CACERT_BADFILE;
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
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &prepareContext);
  // OpenSSL's own TLS 1.3 suites, AES-128 first: as strong in practice and a quarter faster
  // to decrypt than AES-256.
  curl_easy_setopt(easy, CURLOPT_TLS13_CIPHERS, tls13Suites);
  curl_easy_setopt(easy, CURLOPT_PROXY_TLS13_CIPHERS, tls13Suites);
}

}  // namespace fetch::http
