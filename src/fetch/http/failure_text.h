#pragma once
// Every text in which a download's failure reaches the user, each built by one named function:
// the frames around a failed request, the causes the client gives for a request that got no
// usable response, and the read errors of a body. The figures they name are those of
// fetch/http/limits.h; fetch/download.h lists them by these names. Pure: plain functions over
// strings.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace fetch::http {

// --- The frames. ---

/// The address with the password of its user information shown as "***". The user
/// information is looked for only where an address has an authority: after "scheme://" or
/// at the start of a protocol-relative "//host" form. Anything else is returned unchanged.
std::string hidePassword(std::string_view address);

/// "Get \"ADDRESS\": cause", the address quoted (base::text::quoted) and its password hidden.
std::string requestError(std::string_view address, std::string_view cause);

/// "parse \"ADDRESS\": reason" for an address that does not parse, its password hidden.
std::string parseError(std::string_view address, std::string_view reason);

// --- Causes inside "Get \"ADDRESS\": ...". ---

/// When a redirect's Location does not parse:
/// "failed to parse Location header \"LOCATION\": reason", its password hidden.
std::string badLocationCause(std::string_view location, std::string_view reason);

/// "stopped after 10 redirects": the chain asked for one more request than maxRequests.
std::string redirectLimitCause();

/// "server response headers exceeded 4096 lines; aborted": more than maxHeaderLines header and
/// trailer lines together (the trailer's count is the body's read error instead).
std::string headerLinesCause();

/// "server response headers exceeded 204800 bytes; aborted" (maxHeaderBytes), over HTTP/2
/// "... 131072 bytes; aborted" (maxHttp2HeaderBytes): a header that never ends is given up so.
std::string headerBytesCause(bool http2);

/// "server response header line exceeded 102400 bytes; aborted": one line longer than libcurl
/// allows (curlMaxHeaderLineBytes).
std::string headerLineCause();

/// A duration as the texts show it: "30 s", or "300 ms" when not whole seconds.
std::string durationText(std::chrono::milliseconds d);

/// A phase of a new connection that outlasted its limit (phase_limits.h):
/// "connect: timed out after 30 s", with "proxyconnect: " in front when the connection is to
/// a proxy (a SOCKS5 negotiation included);
std::string connectTimeoutCause(bool viaProxy, std::chrono::milliseconds limit);
/// "proxyconnect: TLS handshake timed out after 10 s", an https proxy's own handshake;
std::string proxyTlsTimeoutCause(std::chrono::milliseconds limit);
/// "proxyconnect: no answer to CONNECT within 60 s";
std::string tunnelTimeoutCause(std::chrono::milliseconds limit);
/// "TLS handshake timed out after 10 s".
std::string tlsTimeoutCause(std::chrono::milliseconds limit);

/// "stalled: no data received for 120 s": no byte from the server for the stall limit once the
/// request is out; the cause before the header, the read error itself in the body.
std::string stallCause(std::chrono::milliseconds limit);

/// "connection closed before the answer's header": some bytes of an answer, then the end.
std::string closedBeforeHeaderCause();
/// "Empty reply from server" (libcurl's words, kept): the connection ended with no byte.
std::string emptyReplyCause();

/// Why a request was not sent again after the connection failed it (resend_rule.h):
/// "server refused the request: GOAWAY (NO_ERROR, last stream 0)", with the error's name;
std::string goawayCause(std::string_view errorName, uint32_t lastStream);
/// "server refused the request: REFUSED_STREAM";
std::string refusedStreamCause();
/// "connection closed inside the answer's header": a byte of an answer came, a partial status
/// line among them;
std::string closedInsideHeaderCause();
/// "connection closed before an answer".
std::string closedBeforeAnswerCause();
/// "server allows no request on the connection (HTTP/2 SETTINGS_MAX_CONCURRENT_STREAMS 0)": a
/// request held on a new connection that never went out.
std::string noStreamCause();

/// A body's length in doubt (framing_rule.h): "invalid Content-Length \"LINE\"" (with only
/// what libcurl names of the line where it refuses it first: "invalid Content-Length"),
/// "conflicting Content-Length \"A\" and \"B\"", "unsupported Transfer-Encoding \"CODINGS\"".
std::string invalidContentLengthCause(std::string_view line);
std::string invalidContentLengthCause();
std::string conflictingContentLengthCause(std::string_view first, std::string_view second);
std::string unsupportedTransferEncodingCause(std::string_view codings);

/// "malformed HTTP version": a status line whose version the status line rule does not take.
std::string malformedVersionCause();

/// "unknown status code": a proxy's refusal of CONNECT whose status line has no reason text.
std::string unknownTunnelStatusCause();

// --- Read errors of a body. ---

/// "unexpected EOF": a body that ended before its framing said (its length, its last chunk,
/// a TLS record, the gzip stream's end).
std::string unexpectedEof();

}  // namespace fetch::http
