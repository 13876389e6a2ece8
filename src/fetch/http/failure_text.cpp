/*
 * Builds the texts a user reads when a download fails, from fixed wording, the figures of limits.h
 * and the addresses involved. Every address or Location is passed through hidePassword before it
 * is quoted. hidePassword finds the authority with authorityStart, then the user information
 * inside it, and masks only what lies between its first colon and the '@'. Most other functions
 * are single concatenations.
 */
#include "fetch/http/failure_text.h"

#include "base/text.h"
#include "fetch/http/limits.h"

namespace fetch::http {
namespace {

// The characters a scheme may hold after its first letter.
bool isSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// Where the authority of `address` begins, or npos when it has none.
size_t authorityStart(std::string_view address) {
  if (address.substr(0, 2) == "//") return 2;
  if (address.empty() || !((address[0] >= 'a' && address[0] <= 'z') || (address[0] >= 'A' && address[0] <= 'Z'))) {
    return std::string_view::npos;
  }
  size_t i = 1;
  while (i < address.size() && isSchemeChar(address[i])) ++i;
  if (address.substr(i, 3) != "://") return std::string_view::npos;
  return i + 3;
}

}  // namespace

std::string hidePassword(std::string_view address) {
  const size_t start = authorityStart(address);
  if (start == std::string_view::npos) return std::string(address);
  // The authority runs from start to the first '/', '?' or '#', or to the end.
  size_t end = address.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = address.size();
  // The last '@' inside the authority ends the user information, so an '@' in the path or query is
  // never taken for it.
  const size_t at = address.substr(0, end).rfind('@');
  // An '@' that lies before start is not in the authority.
  if (at == std::string_view::npos || at < start) return std::string(address);
  const size_t colon = address.substr(0, at).find(':', start);
  // User information without a colon holds no password and stays as it is.
  if (colon == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, colon + 1)) + "***" + std::string(address.substr(at));
}

std::string requestError(std::string_view address, std::string_view cause) {
  return "Get " + base::text::quoted(hidePassword(address)) + ": " + std::string(cause);
}

std::string parseError(std::string_view address, std::string_view reason) {
  return "parse " + base::text::quoted(hidePassword(address)) + ": " + std::string(reason);
}

std::string badLocationCause(std::string_view location, std::string_view reason) {
  return "failed to parse Location header " + base::text::quoted(hidePassword(location)) + ": " +
         std::string(reason);
}

// The figure shown is maxRequests itself.
std::string redirectLimitCause() { return "stopped after " + std::to_string(maxRequests) + " redirects"; }

std::string headerLinesCause() {
  return "server response headers exceeded " + std::to_string(maxHeaderLines) + " lines; aborted";
}

std::string headerBytesCause(bool http2) {
  // Picks 131072 over HTTP/2, 204800 otherwise.
  return "server response headers exceeded " + std::to_string(http2 ? maxHttp2HeaderBytes : maxHeaderBytes) +
         " bytes; aborted";
}

std::string headerLineCause() {
  return "server response header line exceeded " + std::to_string(curlMaxHeaderLineBytes) + " bytes; aborted";
}

std::string durationText(std::chrono::milliseconds d) {
  // 30000 ms gives "30 s", 1500 ms gives "1500 ms", and zero gives "0 s".
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

std::string connectTimeoutCause(bool viaProxy, std::chrono::milliseconds limit) {
  // viaProxy covers the connection to the proxy, a SOCKS5 negotiation included, and prefixes
  // "proxyconnect: ".
  return std::string(viaProxy ? "proxyconnect: " : "") + "connect: timed out after " + durationText(limit);
}

std::string proxyTlsTimeoutCause(std::chrono::milliseconds limit) {
  return "proxyconnect: TLS handshake timed out after " + durationText(limit);
}

std::string tunnelTimeoutCause(std::chrono::milliseconds limit) {
  return "proxyconnect: no answer to CONNECT within " + durationText(limit);
}

std::string tlsTimeoutCause(std::chrono::milliseconds limit) {
  return "TLS handshake timed out after " + durationText(limit);
}

std::string stallCause(std::chrono::milliseconds limit) {
  return "stalled: no data received for " + durationText(limit);
}

std::string closedBeforeHeaderCause() { return "connection closed before the answer's header"; }

std::string emptyReplyCause() { return "Empty reply from server"; }

// ("NO_ERROR", 0) gives "server refused the request: GOAWAY (NO_ERROR, last stream 0)".
std::string goawayCause(std::string_view errorName, uint32_t lastStream) {
  return "server refused the request: GOAWAY (" + std::string(errorName) + ", last stream " +
         std::to_string(lastStream) + ")";
}

std::string refusedStreamCause() { return "server refused the request: REFUSED_STREAM"; }

std::string closedInsideHeaderCause() { return "connection closed inside the answer's header"; }

std::string closedBeforeAnswerCause() { return "connection closed before an answer"; }

std::string noStreamCause() {
  return "server allows no request on the connection (HTTP/2 SETTINGS_MAX_CONCURRENT_STREAMS 0)";
}

std::string invalidContentLengthCause(std::string_view line) {
  // The whole header value is quoted, not just the element that failed.
  return "invalid Content-Length " + base::text::quoted(line);
}

std::string invalidContentLengthCause() { return "invalid Content-Length"; }

std::string conflictingContentLengthCause(std::string_view first, std::string_view second) {
  return "conflicting Content-Length " + base::text::quoted(first) + " and " + base::text::quoted(second);
}

std::string unsupportedTransferEncodingCause(std::string_view codings) {
  return "unsupported Transfer-Encoding " + base::text::quoted(codings);
}

std::string malformedVersionCause() { return "malformed HTTP version"; }

std::string unknownTunnelStatusCause() { return "unknown status code"; }

std::string unexpectedEof() { return "unexpected EOF"; }

}  // namespace fetch::http
