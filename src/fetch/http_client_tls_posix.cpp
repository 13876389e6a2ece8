// POSIX only: OpenSSL as the client uses it: trust in its default verify locations, TLS 1.3
// suites, and a read buffer under the TLS layer.
#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "fetch/http_client_tls.h"

namespace http {
namespace {

constexpr int readBufferSize = 128 * 1024;
constexpr const char* tls13Suites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

CURLcode useDefaultVerifyPaths(CURL*, void* sslCtx, void*) {
  SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(sslCtx));
  return CURLE_OK;
}

// A read buffer between OpenSSL and curl's socket reader: one socket read serves many records.
// OpenSSL's own read-ahead does the same but moves the unread rest of its buffer to the front
// for every record. Unlike BIO_f_buffer, a read never goes on to the socket once it has bytes
// to give, so a socket error is never traded for a short read followed by an end of stream.
struct ReadBuffer {
  unsigned char bytes[readBufferSize];
  int offset = 0;
  int length = 0;
};

int readBufferCreate(BIO* bio) {
  BIO_set_data(bio, new (std::nothrow) ReadBuffer);
  if (!BIO_get_data(bio)) return 0;
  BIO_set_init(bio, 1);
  return 1;
}

int readBufferDestroy(BIO* bio) {
  delete static_cast<ReadBuffer*>(BIO_get_data(bio));
  BIO_set_data(bio, nullptr);
  return 1;
}

int readBufferRead(BIO* bio, char* out, int outLength) {
  auto* buffer = static_cast<ReadBuffer*>(BIO_get_data(bio));
  BIO* next = BIO_next(bio);
  BIO_clear_retry_flags(bio);
  if (!out || outLength <= 0 || !next) return 0;
  if (buffer->length == 0) {
    const int n = BIO_read(next, buffer->bytes, readBufferSize);
    if (n <= 0) {
      BIO_copy_next_retry(bio);
      return n;
    }
    buffer->offset = 0;
    buffer->length = n;
  }
  const int n = std::min(outLength, buffer->length);
  std::memcpy(out, buffer->bytes + buffer->offset, static_cast<size_t>(n));
  buffer->offset += n;
  buffer->length -= n;
  return n;
}

// OpenSSL only reads through this BIO (curl's own stays the write side); it asks whether bytes
// are pending and whether the stream has ended.
long readBufferCtrl(BIO* bio, int cmd, long num, void* ptr) {
  auto* buffer = static_cast<ReadBuffer*>(BIO_get_data(bio));
  BIO* next = BIO_next(bio);
  if (buffer->length > 0 && cmd == BIO_CTRL_PENDING) return buffer->length;
  if (buffer->length > 0 && cmd == BIO_CTRL_EOF) return 0;
  return next ? BIO_ctrl(next, cmd, num, ptr) : 0;
}

struct ReadBufferMethod {
  int type = 0;
  BIO_METHOD* method = nullptr;
};

// Made once and kept for the life of the process, as BIOs made from it may outlive any caller.
const ReadBufferMethod& readBufferMethod() {
  static const ReadBufferMethod made = [] {
    ReadBufferMethod r;
    const int index = BIO_get_new_index();
    if (index == -1) return r;
    r.type = index | BIO_TYPE_FILTER;
    r.method = BIO_meth_new(r.type, "read buffer");
    if (r.method && (!BIO_meth_set_create(r.method, readBufferCreate) ||
                     !BIO_meth_set_destroy(r.method, readBufferDestroy) ||
                     !BIO_meth_set_read(r.method, readBufferRead) ||
                     !BIO_meth_set_ctrl(r.method, readBufferCtrl))) {
      BIO_meth_free(r.method);
      r.method = nullptr;
    }
    return r;
  }();
  return made;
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

bool tlsInputBuffered(CURL* easy, bool addBuffer) {
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info ||
      info->backend != CURLSSLBACKEND_OPENSSL || !info->internals) {
    return false;
  }
  SSL* ssl = static_cast<SSL*>(info->internals);
  if (!SSL_is_init_finished(ssl)) return false;
  BIO* in = SSL_get_rbio(ssl);
  const ReadBufferMethod& method = readBufferMethod();
  if (!in || !method.method) return false;
  if (BIO_method_type(in) != method.type) {
    if (!addBuffer) return false;
    BIO* buffer = BIO_new(method.method);
    if (!buffer) return false;
    if (!BIO_up_ref(in)) {
      BIO_free(buffer);
      return false;
    }
    // The chain keeps the reference taken above; curl's reader also stays the write side.
    BIO_push(buffer, in);
    SSL_set0_rbio(ssl, buffer);
    return false;
  }
  return SSL_pending(ssl) > 0 || BIO_ctrl_pending(in) > 0;
}

}  // namespace http
