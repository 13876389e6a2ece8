#pragma once
// Every figure that bounds a request, in one place: the time limits, the length of a redirect
// chain, the size of a body's pieces, the bounds on a response's header and what is read of a
// redirect's own body. The texts in which the user meets them are in fetch/http/failure_text.h; the
// rules that apply them are phase_limits.h, response_rule.h, body_decoder.h and transfer.cpp.

#include <chrono>
#include <cstddef>

namespace fetch::http {

/// The time limits of a request. Only tests change them (test_hooks::setTimeLimits); the
/// installer runs with these defaults. None bounds the whole transfer.
struct TimeLimits {
  std::chrono::milliseconds connect{30'000};       ///< name lookup and TCP connect
  std::chrono::milliseconds tlsHandshake{10'000};  ///< from connected to TLS done
  std::chrono::milliseconds proxyConnect{60'000};  ///< a proxy's whole response to CONNECT
  /// Silence once the request is out: no byte of the response (silenceLimit).
  std::chrono::milliseconds stall{120'000};
  /// How long a connection may wait idle and still be reused, in whole seconds as libcurl
  /// counts them (a connection idle for less than one more second still counts as within it).
  std::chrono::seconds idle{90};
};

/// The most requests in one chain: the first and up to nine redirects.
inline constexpr int maxRequests = 10;

/// The largest piece of a body handed on at once, and the most of it held at a time.
inline constexpr size_t pieceSize = 32 * 1024;

/// Bytes of a redirect's own body read (and dropped) so that its connection can serve the next
/// request; a longer body costs the connection instead.
inline constexpr size_t redirectBodyAllowance = 2048;

/// The most header bytes taken for one request, interim responses included.
inline constexpr size_t maxHeaderBytes = 200 * 1024;
/// libcurl's own bounds on a response's header: one line (CURL_MAX_HTTP_HEADER, which
/// transfer.cpp holds this figure to) and the whole header, where it gives up with a text that
/// depends on where the limit fell.
inline constexpr size_t curlMaxHeaderLineBytes = 100 * 1024;
inline constexpr size_t curlMaxHeaderBytes = 300 * 1024;
// Our bound and our text come first, even when the line that crosses it is as long as libcurl
// allows.
static_assert(maxHeaderBytes + curlMaxHeaderLineBytes <= curlMaxHeaderBytes);
/// The most header lines taken for one request, interim responses and the trailer (after a
/// chunked body, or an HTTP/2 stream's last header block) included: libcurl gives up on its own
/// after 5000 of them together, with a text of its own; ours comes first, with the same text
/// ("server response headers exceeded 4096 lines; aborted") for header and trailer lines.
inline constexpr size_t maxHeaderLines = 4096;
/// Over HTTP/2 the bound is 128 KiB: nghttp2 refuses a header block of more than nine frames
/// (16 KiB each, the frame size libcurl allows) with a text of its own, and a block up to that
/// bound always fits.
inline constexpr size_t maxHttp2HeaderBytes = 128 * 1024;

/// The most body bytes held before a reader comes. Over HTTP/1.1 the read that completes the
/// header brings at most a piece (CURLOPT_BUFFERSIZE); over HTTP/2 one read can bring several
/// DATA frames with the header, up to the stream's first flow-control window, which libcurl
/// opens at 64 KiB, together with the stream's reset or early end.
inline constexpr size_t maxHeldBeforeReader = 64 * 1024;
static_assert(maxHeldBeforeReader >= pieceSize);

}  // namespace fetch::http
