#pragma once
// The process's one HTTPS client: GET requests over libcurl, with redirects, proxies and
// gzip decoding done here, the response's body handed over as a stream.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "fetch/http/body_decoder.h"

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
  /// the transfer is abandoned), else the read failure (failure_text.h: the body's read errors,
  /// stallCause; "gzip: ..." from the decoder, or the transport's own text); else no error at
  /// the body's end. The body is spent afterwards.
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
/// a 101 too (interim responses are passed over). Proxies come from the environment, read at
/// the first call; only a 200 answer to CONNECT opens a tunnel. Each phase of a new connection
/// has its limit (phase_limits.h), and a silent server the stall limit once the request is out
/// (silenceLimit). Fails with parseError or requestError and one of the causes of
/// failure_text.h; the figures are in limits.h, and fetch/download.h lists the texts.
base::Expected<Response> get(const std::string& url);

}  // namespace fetch::http
