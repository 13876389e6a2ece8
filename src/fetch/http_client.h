#pragma once
// The process's one HTTPS client: GET requests over libcurl, with redirects, proxies and
// gzip decoding done here, the answer's body handed over as a stream.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fetch/proxy.h"
#include "platform/error.h"

namespace http {

class Transfer;

/// The body of an answer, read in pieces. Closing it (or destroying it) before its end
/// abandons the transfer and its connection; a body read to its end leaves the connection
/// idle for a later request. While a body is open, other requests wait for it.
class Body {
 public:
  Body();
  Body(Body&&) noexcept;
  Body& operator=(Body&&) noexcept;
  ~Body();

  /// Receives the next piece of the body: at most 128 KiB, handed over as it arrives and
  /// not kept afterwards. An error stops the transfer.
  using Sink = std::function<Error(const char* data, size_t size)>;
  /// Hands the rest of the body to `sink`, decoded when it is gzip-coded, in pieces of at
  /// most 128 KiB, from within the transfer itself (no more than one piece is held at a time
  /// and the transfer is never paused for the reader). A piece left partly filled is handed
  /// on at the body's end and before any failure is reported. Returns the sink's first error
  /// (after which the transfer is abandoned), else the read failure: "unexpected EOF" for a
  /// body that ends early, "gzip: ..." for damaged gzip data, "stalled: no data received for
  /// N s" when the server goes silent (see TimeLimits), or the transport's own text; else no
  /// error at the body's end. The body is spent afterwards.
  Error copyTo(const Sink& sink);
  /// Ends the transfer. Idempotent.
  void close();

 private:
  friend class Client;
  explicit Body(std::unique_ptr<Transfer> t);
  std::unique_ptr<Transfer> transfer_;
};

/// An answer: the final one after any redirects that were followed.
struct Response {
  int code = 0;
  /// The status text: over HTTP/1.x the status line after the version as sent; over
  /// HTTP/2 the code, a blank and the standard reason phrase.
  std::string statusText;
  /// The body's length as the server declared it, when it did and the body is not gzip-coded
  /// (decoding changes the length); for showing progress only, never checked here.
  std::optional<uint64_t> length;
  Body body;
};

/// Sends a GET for `url` and waits for the answer's header. Redirects (301, 302, 303, 307,
/// 308 with a Location) are followed, at most 10 requests a chain. Proxies come from the
/// environment, read at the first call. Fails with "parse \"URL\": reason" for an address
/// that does not parse, otherwise with "Get \"URL\": cause" (any password shown as "***").
/// An answer whose header lines add up to more than 200 KiB, or that holds a line of more
/// than 100 KiB, fails with "server response headers exceeded 204800 bytes; aborted" or
/// "server response header line exceeded 102400 bytes; aborted" as the cause.
Expected<Response> get(const std::string& url);

/// The time limits. Only tests change them (testing::setTimeLimits); the installer runs
/// with the defaults.
struct TimeLimits {
  std::chrono::milliseconds connect{30'000};       ///< name lookup and TCP connect
  std::chrono::milliseconds tlsHandshake{10'000};  ///< from connected to TLS done
  std::chrono::milliseconds proxyConnect{60'000};  ///< a proxy's whole answer to CONNECT
  std::chrono::milliseconds stall{120'000};        ///< silence while a body is read
};

/// "Get \"URL\": cause", the URL quoted with escapes and any password shown as "***".
std::string requestError(const std::string& url, const std::string& cause);

namespace testing {
/// Test hook: replaces the time limits for requests started afterwards.
void setTimeLimits(const TimeLimits& limits);
/// Test hook: replaces the proxy settings read from the environment (or to be read at the
/// first request) with `env`, and drops the idle connections made under the old ones.
void setProxyEnvironment(const proxy::Environment& env);
}  // namespace testing

}  // namespace http
