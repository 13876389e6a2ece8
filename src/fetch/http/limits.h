#pragma once
// Every figure that bounds a request, in one place: the time limits, the length of a redirect
// chain, the size of a body's pieces, the bounds on a response's header and what is read of a
// redirect's own body. The texts in which the user meets them are in fetch/download.h; the
// rules that apply them are phase_limits.h, response_rule.h, body_decoder.h and transfer.cpp.

#include <chrono>
#include <cstddef>

namespace http {

/// The time limits of a request. Only tests change them (test_hooks::setTimeLimits); the
/// installer runs with these defaults. None bounds the whole transfer.
struct TimeLimits {
  std::chrono::milliseconds connect{30'000};       ///< name lookup and TCP connect
  std::chrono::milliseconds tlsHandshake{10'000};  ///< from connected to TLS done
  std::chrono::milliseconds proxyConnect{60'000};  ///< a proxy's whole response to CONNECT
  /// Silence once the request is out: no byte of the response (silenceLimit).
  std::chrono::milliseconds stall{120'000};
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
/// Over HTTP/2 libcurl gathers a response's header block whole before any of it reaches the
/// header hook, in a buffer that it refuses to grow past 128 KiB: that is the bound there.
inline constexpr size_t maxHttp2HeaderBytes = 128 * 1024;

}  // namespace http
