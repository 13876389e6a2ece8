// POSIX only: OpenSSL as the client uses it: trust in its default verify locations, the end of
// a connection (and of a stream cut inside a record), and the order of the TLS 1.3 suites.
#include <fcntl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

std::mutex contextsMutex;
std::vector<test_hooks::TlsContextChecks> contextsBuilt;
// Only once a test has asked (test_hooks::tlsContextsBuilt): the installer keeps nothing.
bool recordingContexts = false;

// Notes the checks of `ctx` as the handshake will use them: libcurl's, set before it called
// the hook, and this hook's own.
void noteContext(const SSL_CTX* ctx) {
  std::lock_guard<std::mutex> lock(contextsMutex);
  if (!recordingContexts) return;
  test_hooks::TlsContextChecks c;
  c.verifyPeer = (SSL_CTX_get_verify_mode(ctx) & SSL_VERIFY_PEER) != 0;
  c.minVersion = SSL_CTX_get_min_proto_version(const_cast<SSL_CTX*>(ctx));
  c.maxVersion = SSL_CTX_get_max_proto_version(const_cast<SSL_CTX*>(ctx));
  contextsBuilt.push_back(c);
}

CURLcode prepareContext(CURL*, void* sslCtx, void* cause) {
  auto* ctx = static_cast<SSL_CTX*>(sslCtx);
  // A connection closed without TLS's close_notify ends its stream; HTTP's framing judges
  // whether the response was whole ("unexpected EOF" for a body short of its length, "Empty
  // reply from server" for no response), as it does over plain http. Without this, OpenSSL 3
  // fails the read with its own text. A close inside a record reads the same way to OpenSSL,
  // and is told apart at the transfer's end (tlsStreamBrokeOff, tls.h).
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_default_verify_paths(ctx);
  try {
    noteContext(ctx);
  } catch (...) {
    return CURLE_OUT_OF_MEMORY;
  }
  std::string failure = unreadableTrustStore();
  if (failure.empty()) return CURLE_OK;
  if (cause) static_cast<std::string*>(cause)->swap(failure);
  return CURLE_SSL_CACERT_BADFILE;
}

// The watched stream (watchTlsStream) and how it ended. curl frees a connection's SSL object as
// it closes the connection, which for a body that ends with the connection comes before curl
// reports the transfer's end: the end is read then, from a hook that OpenSSL calls as it frees
// any SSL object (its extra data's free hook), while the record layer is still intact.
std::mutex watchMutex;
const SSL* watched = nullptr;  // alive while set
bool watchedBrokeOff = false;  // how the last watched stream ended, once freed

// The connection's close ended the stream (SSL_OP_IGNORE_UNEXPECTED_EOF marks it as if
// close_notify had come) while the record layer held bytes of a record that never completed.
bool brokeOffInsideRecord(const SSL* ssl) {
  return (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN) != 0 && SSL_has_pending(ssl) == 1;
}

void onSslFree(void* parent, void*, CRYPTO_EX_DATA*, int, long, void*) {
  std::lock_guard<std::mutex> lock(watchMutex);
  if (!watched || parent != watched) return;
  watchedBrokeOff = brokeOffInsideRecord(watched);
  watched = nullptr;
}

void registerFreeHook() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &onSslFree);
  (void)index;
}

}  // namespace

void watchTlsStream(CURL* easy) {
  registerFreeHook();
  curl_tlssessioninfo* info = nullptr;
  const SSL* ssl = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info &&
      info->backend == CURLSSLBACKEND_OPENSSL)
    ssl = static_cast<const SSL*>(info->internals);
  std::lock_guard<std::mutex> lock(watchMutex);
  watched = ssl;
  watchedBrokeOff = false;
}

bool tlsStreamBrokeOff(CURLcode result, std::string_view) {
  // Any other result is a failure of its own; the close was then not taken as the end.
  if (result != CURLE_OK) return false;
  std::lock_guard<std::mutex> lock(watchMutex);
  return watched ? brokeOffInsideRecord(watched) : watchedBrokeOff;
}

std::vector<test_hooks::TlsContextChecks> test_hooks::tlsContextsBuilt() {
  std::lock_guard<std::mutex> lock(contextsMutex);
  recordingContexts = true;
  return std::exchange(contextsBuilt, {});
}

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
