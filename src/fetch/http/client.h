#pragma once
// The process's one HTTPS client: GET requests over libcurl, with redirects, proxies and
// gzip decoding done here, the response's body handed over as a stream.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "fetch/http/body_decoder.h"
#include "fetch/http/phase_limits.h"
#include "fetch/http/proxy.h"
#include "fetch/http/tls_settings.h"

namespace fetch::http {

class Transfer;

/// The body of a response. Destroying it before its end abandons the transfer and its
/// connection; a body read to its end leaves the connection idle for a later request. While
/// a body is alive, other requests wait for it.
class Body {
 public:
  Body();
  Body(Body&&) noexcept;
  Body& operator=(Body&&) noexcept;
  ~Body();

  using Sink = fetch::http::Sink;
  /// Hands the rest of the body to `sink`, decoded when it is gzip-coded, in pieces of at
  /// most pieceSize (limits.h), from within the transfer itself: no more than one piece is
  /// held at a time, and each is handed on as soon as it is complete. A piece left partly filled
  /// is handed on at the body's end and before any failure is reported, the bytes decoded
  /// together with damaged gzip data included. Returns the sink's first error (after which
  /// the transfer is abandoned), else the read failure: "gzip: ..." for damaged gzip data,
  /// "stalled: no data received for N s" when the server goes silent (silenceLimit),
  /// "unexpected EOF" for a body that ends early, or the transport's own text; else no error
  /// at the body's end. The body is spent afterwards.
  base::Error copyTo(const Sink& sink);

 private:
  friend class Client;
  Body(std::unique_ptr<Transfer> t, bool gzip);
  std::unique_ptr<Transfer> transfer_;
  bool gzip_ = false;
};

/// A response: the final one after any redirects that were followed.
struct Response {
  int code = 0;
  /// The status text: over an HTTP/1.x connection the status line after the version as sent
  /// (whatever version it names); over HTTP/2 the code, a blank and the standard reason phrase.
  std::string statusText;
  /// The body's length as the server declared it, when it did and the body is not gzip-coded
  /// (decoding changes the length); for showing progress only, never checked here.
  std::optional<uint64_t> length;
  Body body;
};

/// Sends a GET for `url` and waits for the response's header. The first request goes to `url`
/// as given (dot segments and an empty query kept); a redirect's Location (301, 302, 303, 307,
/// 308 with a Location that is not empty) is resolved against the address that answered and
/// followed, at most maxRequests a chain (limits.h); any other response is the one returned,
/// a 101 too (interim responses are passed over). Proxies come from the environment, read at the first
/// call. Fails with "parse \"URL\": reason" for an address that does not parse or names no
/// host, otherwise with "Get \"URL\": cause" (any password shown as "***"; see
/// request_error.h): among the causes, a body whose length is in doubt (framing_rule.h) and a
/// server silent for the stall limit once the request is out (silenceLimit). Each phase
/// of a new connection has its limit (phase_limits.h): connecting, to the server or to a
/// proxy, name lookup included; the proxy's response to CONNECT, of which only 200 opens the
/// tunnel (any other ends the request with its reason phrase, or "unknown status code");
/// the TLS handshake (an https proxy's own included; a SOCKS5 negotiation belongs to
/// connecting). A response whose header is too large fails too. The limits are stated once, in
/// fetch/http/limits.h, and the texts of these failures in fetch/download.h.
base::Expected<Response> get(const std::string& url);

/// A socket's TCP keep-alive as the system reports it (-1 where it reports nothing).
struct KeepAlive {
  bool on = false;
  int idleSeconds = -1;      ///< silence before the first probe
  int intervalSeconds = -1;  ///< time between probes
};

namespace test_hooks {
/// Test hook: replaces the time limits for requests started afterwards.
void setTimeLimits(const TimeLimits& limits);
/// Test hook: replaces the proxy settings read from the environment (or to be read at the
/// first request) with `env`, and drops the idle connections made under the old ones.
void setProxyEnvironment(const proxy::Environment& env);
/// Test hook: the TLS options that libcurl accepted on the client's handle (libcurl's option
/// number and value), in the order they were set.
std::vector<std::pair<int, long>> tlsOptionsSet();
/// Test hook: the keep-alive settings of the sockets that the last request opened and that
/// are still open (an idle connection's among them), read from the sockets themselves.
std::vector<KeepAlive> keepAliveOfLastSockets();
}  // namespace test_hooks

}  // namespace fetch::http
