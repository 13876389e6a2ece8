/*
 * Decides whether each send of a request may go out and words the refusal, from observations taken
 * out of libcurl trace lines. noteTrace fills the per-send fields. noteSend reads them for its
 * decision and then clears them for the next send. refusedSendCause ranks the possible causes,
 * GOAWAY first.
 */
#include "fetch/http/resend_rule.h"

#include <charconv>

#include "fetch/http/failure_text.h"

namespace fetch::http {
namespace {

// The number right after `key` in `line`, if any.
std::optional<uint32_t> numberAfter(std::string_view line, std::string_view key) {
  // Reads the decimal digits right after the first occurrence of key; no digits, or a value beyond
  // uint32_t, gives nullopt.
  const size_t at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const char* first = line.data() + at + key.size();
  uint32_t n = 0;
  const auto [end, ec] = std::from_chars(first, line.data() + line.size(), n);
  if (ec != std::errc() || end == first) return std::nullopt;
  return n;
}

}  // namespace

bool noteSend(SendLog& log, bool reused) {
  const int earlier = log.sends++;
  if (earlier == 0) log.firstReused = reused;
  // earlier is the number of sends before this one. The first always passes. The second passes
  // only when the first used a reused connection and got no answer bytes. Any later send is
  // refused.
  const bool allowed = earlier == 0 || (earlier == 1 && log.firstReused && !log.answerBytes);
  // The cause is taken before the per-send fields below are cleared, since it reads them.
  if (!allowed) log.refusal = refusedSendCause(log);
  log.answerBytes = false;
  log.refusedStream = false;
  log.goawayError.reset();
  log.goawayLastStream.reset();
  log.headersOut = false;
  return allowed;
}

void noteTrace(SendLog& log, std::string_view line) {
  // A zero-length write does not count as an answer byte.
  if (auto n = numberAfter(line, "xfer_write_resp(len="); n && *n > 0) log.answerBytes = true;
  if (line.find("received GOAWAY, error=") != std::string_view::npos) {
    log.goawayError = numberAfter(line, "error=");
    log.goawayLastStream = numberAfter(line, "last_stream=");
  }
  if (line.find("[HTTP/2] [") != std::string_view::npos) {
    if (line.find("] REFUSED_STREAM, ") != std::string_view::npos) log.refusedStream = true;
    if (line.find("] -> FRAME[HEADERS") != std::string_view::npos) log.headersOut = true;
  }
}

std::string refusedSendCause(const SendLog& log) {
  // A GOAWAY takes precedence only when both of its numbers parsed.
  if (log.goawayError && log.goawayLastStream) {
    return goawayCause(http2ErrorName(*log.goawayError), *log.goawayLastStream);
  }
  if (log.refusedStream) return refusedStreamCause();
  if (log.answerBytes) return closedInsideHeaderCause();
  return closedBeforeAnswerCause();
}

std::string http2ErrorName(uint32_t code) {
  static const char* const names[] = {"NO_ERROR",
                                      "PROTOCOL_ERROR",
                                      "INTERNAL_ERROR",
                                      "FLOW_CONTROL_ERROR",
                                      "SETTINGS_TIMEOUT",
                                      "STREAM_CLOSED",
                                      "FRAME_SIZE_ERROR",
                                      "REFUSED_STREAM",
                                      "CANCEL",
                                      "COMPRESSION_ERROR",
                                      "CONNECT_ERROR",
                                      "ENHANCE_YOUR_CALM",
                                      "INADEQUATE_SECURITY",
                                      "HTTP_1_1_REQUIRED"};
  if (code < std::size(names)) return names[code];
  return "error " + std::to_string(code);
}

}  // namespace fetch::http
