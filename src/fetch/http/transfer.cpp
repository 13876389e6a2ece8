#include "fetch/http/transfer.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "fetch/http/curl_memory.h"
#include "fetch/http/failure_text.h"
#include "fetch/http/framing_rule.h"
#include "fetch/http/limits.h"
#include "fetch/http/response_rule.h"
#include "fetch/http/socket_native.h"
#include "fetch/http/status_text.h"
#include "fetch/http/tls.h"
#include "fetch/http/tunnel_response.h"
#include "platform/system_error.h"

namespace fetch::http {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

// The header bounds of limits.h hold against the libcurl this is built with.
static_assert(curlMaxHeaderLineBytes == CURL_MAX_HTTP_HEADER);

// libcurl's trace of the bytes it hands to its HTTP parser and of HTTP/2 frames, which reaches
// the debug hook: who may send a request again, and whether it went out at all, is decided from
// it (resend_rule.h) until the response's header is in. Off for the body, where it would cost
// a fifth to a half more CPU time. The setting is the process's, and this client its one user.
void traceSends(bool on) { curl_global_trace(on ? "http/2,write" : "-http/2,-write"); }

std::string_view withoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

void SocketList::watch(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &SocketList::onOpen);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &SocketList::onClose);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
}

curl_socket_t SocketList::onOpen(void* user, curlsocktype, curl_sockaddr* address) {
  auto* list = static_cast<SocketList*>(user);
  try {
    list->fds_.reserve(list->fds_.size() + 1);
  } catch (...) {
    list->caught_ = std::current_exception();
    return CURL_SOCKET_BAD;
  }
  curl_socket_t fd = socket(address->family, address->socktype, address->protocol);
  if (fd != CURL_SOCKET_BAD) {
    list->fds_.push_back(fd);
    list->opened_ = true;
  } else if (list->openFailure_.empty()) {
    // curl tells only that it could not connect.
    const unsigned long code = native::lastSocketError();
    try {
      list->openFailure_ = platform::systemCallError("socket", code).text();
    } catch (...) {
      list->caught_ = std::current_exception();
    }
  }
  return fd;
}

void SocketList::rethrowCaught() {
  if (caught_) std::rethrow_exception(std::exchange(caught_, nullptr));
}

int SocketList::onClose(void* user, curl_socket_t fd) {
  auto& fds = static_cast<SocketList*>(user)->fds_;
  fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
  return native::closeSocket(fd);
}

bool SocketList::anyConnected() const {
  for (curl_socket_t fd : fds_) {
    if (native::hasPeer(fd)) return true;
  }
  return false;
}

Transfer::Transfer(CURLM* multi, CURL* easy, SocketList& sockets, std::unique_lock<std::mutex> lock)
    : multi_(multi), easy_(easy), sockets_(sockets), lock_(std::move(lock)) {}

Transfer::~Transfer() {
  finish();
  // The handle outlives this transfer; it must not point into it afterwards.
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(easy_, CURLOPT_DEBUGDATA, nullptr);
  curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, nullptr);
  curl_easy_setopt(easy_, CURLOPT_PREREQDATA, nullptr);
}

void Transfer::start(const Route& route, const TimeLimits& limits) {
  finish();
  limits_ = limits;
  state_ = RequestState{};
  state_.route = route;
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, state_.errorText);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_DEBUGFUNCTION, &Transfer::onDebug);
  curl_easy_setopt(easy_, CURLOPT_DEBUGDATA, this);
  curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, &state_.trustStoreFailure);
  curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &Transfer::onSend);
  curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
  sockets_.clear();
  traceSends(true);
  const CURLMcode rc = curl_multi_add_handle(multi_, easy_);
  if (rc == CURLM_OUT_OF_MEMORY) throw std::bad_alloc();
  added_ = rc == CURLM_OK;
  if (!added_) {
    state_.done = true;
    state_.result = CURLE_FAILED_INIT;
  }
}

base::Error Transfer::waitForHeader() {
  Phase phase = Phase::connecting;
  auto phaseStarted = Clock::now();
  for (;;) {
    perform();
    if (state_.streamHeld) {
      finish();
      return base::Error::failure(noStreamCause());
    }
    if (state_.headerDone || state_.done) break;
    const auto now = Clock::now();
    if (const Phase seen = phaseOf(progress()); seen != phase) {
      phase = seen;
      phaseStarted = now;
    }
    milliseconds wait{1000};
    const bool awaiting = phase == Phase::awaitingResponse;
    const PhaseLimit limit = awaiting ? silenceLimit(limits_) : phaseLimit(phase, state_.route.viaProxy, limits_);
    if (limit.limit) {
      const auto since = awaiting ? std::max(phaseStarted, state_.lastReceived) : phaseStarted;
      const auto deadline = since + *limit.limit;
      if (now >= deadline) {
        finish();
        return base::Error::failure(limit.cause);
      }
      wait = std::min(wait, duration_cast<milliseconds>(deadline - now) + milliseconds(1));
    }
    poll(wait);
  }
  traceSends(false);
  if (!state_.headerDone) return base::Error::failure(failureCause());
  if (base::Error fault = framingFault(state_.contentLengths, state_.transferCodings)) {
    finish();
    return fault;
  }
  return {};
}

bool Transfer::lostOnReusedConnection() const {
  const RequestState& s = state_;
  long connects = -1;
  if (s.streamHeld) return curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects == 0;
  if (!s.done || s.result == CURLE_OK || !s.requestSent || s.headerBytes > 0 || s.bodyBytes > 0) return false;
  if (s.sends.sends != 1 || s.sends.answerBytes) return false;
  return curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects == 0;
}

int Transfer::code() const {
  // libcurl reads a status line of a version it does not know ("HTTP/2.0 404") as a 200.
  if (!state_.http2 && !state_.statusLine.empty()) {
    if (auto status = parseStatusLine(state_.statusLine)) return status->code;
  }
  long code = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  return static_cast<int>(code);
}

void Transfer::skipBody() {
  state_.discard = true;
  state_.held.clear();
  resume();
  const auto started = Clock::now();
  const auto bound = std::min(limits_.stall, milliseconds(2000));
  while (!state_.done && state_.bodyBytes <= redirectBodyAllowance && Clock::now() - started < bound) {
    perform();
    if (!state_.done) poll(milliseconds(100));
  }
  finish();
}

base::Error Transfer::copyTo(const Sink& sink, bool gzip) {
  BodyDecoder decoder(sink, gzip);
  state_.decoder = &decoder;
  // What came with the header goes first.
  if (!state_.held.empty()) {
    decoder.take(state_.held.data(), state_.held.size());
    std::string().swap(state_.held);
  }
  // Then what curl kept.
  resume();
  // Silence is counted from here: until now nobody read.
  const auto started = Clock::now();
  const PhaseLimit silence = silenceLimit(limits_);
  bool stalled = false;
  while (!state_.done && !decoder.stopped()) {
    perform();
    if (state_.done || decoder.stopped()) break;
    const auto now = Clock::now();
    const auto deadline = std::max(started, state_.lastReceived) + *silence.limit;
    if (now >= deadline) {
      stalled = true;
      break;
    }
    poll(std::min(milliseconds(1000), duration_cast<milliseconds>(deadline - now) + milliseconds(1)));
  }
  finish();
  state_.decoder = nullptr;
  // Whatever arrived goes on before any failure is told.
  decoder.flush();
  if (base::Error failure = decoder.failure(false)) return failure;
  if (stalled) return base::Error::failure(silence.cause);
  if (state_.tooManyHeaderLines) return base::Error::failure(headerLinesCause());
  if (state_.result == CURLE_PARTIAL_FILE) return base::Error::failure(unexpectedEof());
  // Over HTTP/1.x a TLS stream that broke off inside a record is no body's end (tls.h); an
  // HTTP/2 body ends with its stream, whatever becomes of the connection afterwards.
  if (!state_.http2 && tlsStreamBrokeOff(state_.result, curlText())) return base::Error::failure(unexpectedEof());
  // curl tells the first detail of a damaged chunked body in its error text, and the summary
  // that names the fault only afterwards.
  if (state_.result == CURLE_RECV_ERROR && !state_.chunkFailure.empty())
    return base::Error::failure(state_.chunkFailure);
  if (state_.result != CURLE_OK) return base::Error::failure(curlText());
  if (base::Error failure = decoder.failure(true)) return failure;
  return {};
}

void Transfer::finish() {
  if (added_) curl_multi_remove_handle(multi_, easy_);
  added_ = false;
}

void Transfer::rethrowCaught() {
  sockets_.rethrowCaught();
  if (caught_) std::rethrow_exception(std::exchange(caught_, nullptr));
}

void Transfer::perform() {
  int running = 0;
  const CURLMcode rc = curl_multi_perform(multi_, &running);
  rethrowCaught();
  if (rc == CURLM_OUT_OF_MEMORY) throw std::bad_alloc();
  int queued = 0;
  while (CURLMsg* m = curl_multi_info_read(multi_, &queued)) {
    if (m->msg == CURLMSG_DONE && m->easy_handle == easy_) {
      state_.done = true;
      state_.result = m->data.result;
    }
  }
  // A request that failed where memory ran out inside curl failed for that, whatever curl
  // made of it.
  if (state_.done && state_.result != CURLE_OK) {
    if (state_.result == CURLE_OUT_OF_MEMORY) throw std::bad_alloc();
    curl_memory::throwIfRanOut();
  }
}

// curl_multi_poll also returns when curl's own next timeout comes first.
void Transfer::poll(milliseconds wait) {
  curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::max<long long>(wait.count(), 0)), nullptr);
}

void Transfer::resume() {
  if (!state_.paused) return;
  state_.paused = false;
  const CURLcode rc = curl_easy_pause(easy_, CURLPAUSE_CONT);
  rethrowCaught();
  if (rc == CURLE_OUT_OF_MEMORY) throw std::bad_alloc();
}

Progress Transfer::progress() const {
  Progress p;
  p.requestSent = state_.requestSent;
  p.tcpConnected = sockets_.anyConnected();
  p.tunnel = state_.route.tunnel;
  p.tunnelResponded = state_.tunnelResponded;
  p.proxyTls = state_.route.proxyTls;
  p.connectSent = state_.connectSent;
  p.socks = state_.route.socks;
  p.socksDone = state_.socksDone;
  return p;
}

std::string Transfer::curlText() const {
  std::string message = state_.errorText[0] ? state_.errorText : curl_easy_strerror(state_.result);
  std::replace(message.begin(), message.end(), '\n', ' ');
  std::replace(message.begin(), message.end(), '\r', ' ');
  return std::string(base::text::trim(message));
}

std::string Transfer::failureCause() const {
  // A proxy whose answer to CONNECT was other than 200: refused by the header hook, or by curl
  // itself when the proxy closed before the answer's end.
  if (!state_.tunnelStatusLine.empty() && !state_.requestSent) {
    if (base::Error refused = refusedTunnelCause(state_.tunnelStatusLine)) return refused.text();
  }
  if (!state_.trustStoreFailure.empty()) return state_.trustStoreFailure;
  // A send that the pre-request hook refused (curl's own sending again): the cause is what the
  // send before it met.
  if (state_.result == CURLE_ABORTED_BY_CALLBACK && !state_.sends.refusal.empty()) return state_.sends.refusal;
  // curl counts its own sends again over the handle's life, not per request, and past five
  // refuses the next without asking the hook: the cause is still what the last send met.
  if (state_.result == CURLE_SEND_ERROR && curlText().starts_with("Connection died, tried "))
    return refusedSendCause(state_.sends);
  // curl's "Empty reply from server" counts only whole header lines: a partial status line
  // is a byte of an answer, told as it is on a reused connection.
  if (state_.result == CURLE_GOT_NOTHING && state_.sends.answerBytes) return refusedSendCause(state_.sends);
  if (state_.result == CURLE_COULDNT_CONNECT) {
    if (std::string failure = sockets_.openFailure(); !failure.empty()) return failure;
  }
  if (state_.tooManyHeaderLines) return headerLinesCause();
  if (state_.headerTooLarge) return headerBytesCause(state_.http2);
  // While the header arrives, curl finds a value too large only in a line longer than it
  // allows.
  if (state_.result == CURLE_TOO_LARGE) return headerLineCause();
  if (state_.result == CURLE_OK) return closedBeforeHeaderCause();
  // A TLS stream that broke off inside a record before the header's end fails the request as a
  // close at a record's end does (tls.h): where the system's library tells the two apart itself.
  if (tlsStreamBrokeOff(state_.result, curlText()))
    return state_.headerBytes > 0 ? closedBeforeHeaderCause() : emptyReplyCause();
  // curl refuses some header lines itself before they reach the header hook, so that the
  // request's framing rule (framing_rule.h) never sees them; the cause is told in that rule's
  // words, with what curl names of the line.
  const std::string text = curlText();
  if (state_.result == CURLE_WEIRD_SERVER_REPLY && text.starts_with("Invalid Content-Length")) {
    return invalidContentLengthCause();
  }
  if (state_.result == CURLE_BAD_CONTENT_ENCODING && text.starts_with("Unsolicited Transfer-Encoding (")) {
    const size_t open = text.find('('), close = text.rfind(')');
    if (close != std::string::npos && close > open) {
      return unsupportedTransferEncodingCause(text.substr(open + 1, close - open - 1));
    }
  }
  // A status line that names another major version than the request's is a version that the
  // status line rule does not take (parseStatusLine).
  if (state_.result == CURLE_WEIRD_SERVER_REPLY && text.starts_with("Version mismatch (from HTTP/1 ")) {
    return malformedVersionCause();
  }
  return text;
}

size_t Transfer::onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t) return size * count;
  return t->guarded([&] { return t->takeHeader(data, size * count); }, size_t{0});
}

size_t Transfer::takeHeader(char* data, size_t len) {
  if (state_.headerDone) return takeTrailer(data, len);
  // Before the request is out, on the way through a tunnel, lines are the proxy's.
  if (state_.route.tunnel && !state_.requestSent) return takeTunnelHeader(data, len);
  RequestState& s = state_;
  s.lastReceived = Clock::now();
  s.headerBytes += len;
  if (s.headerBytes > (s.http2 ? maxHttp2HeaderBytes : maxHeaderBytes)) {
    s.headerTooLarge = true;
    return 0;  // ends the request
  }
  const std::string_view line = withoutLineEnd(std::string_view(data, len));
  if (!s.inBlock) {
    s.inBlock = true;
    s.statusLine = std::string(line);
    s.location.reset();
    s.contentEncoding.reset();
    s.contentLengths.clear();
    s.transferCodings.clear();
    return len;
  }
  if (line.empty()) {
    s.inBlock = false;
    if (!isInterim(code())) {
      s.headerDone = true;
      // The connection is surely the request's here: curl may end the transfer and close the
      // connection in the same turn of its loop.
      watchTlsStream(easy_);
    }
    return len;
  }
  if (++s.headerLines > maxHeaderLines) {
    s.tooManyHeaderLines = true;
    return 0;  // ends the request
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  const std::string_view name = line.substr(0, colon), value = base::text::trim(line.substr(colon + 1));
  if (base::text::equalsIgnoreCase(name, "location") && !s.location) s.location = std::string(value);
  if (base::text::equalsIgnoreCase(name, "content-encoding") && !s.contentEncoding)
    s.contentEncoding = std::string(value);
  if (base::text::equalsIgnoreCase(name, "content-length")) s.contentLengths.emplace_back(value);
  if (base::text::equalsIgnoreCase(name, "transfer-encoding")) s.transferCodings.emplace_back(value);
  return len;
}

// Trailer lines (after a chunked body, or an HTTP/2 stream's last header block) share the
// header's line bound: libcurl counts both towards its own 5000, and ours comes first.
size_t Transfer::takeTrailer(char* data, size_t len) {
  RequestState& s = state_;
  if (!withoutLineEnd(std::string_view(data, len)).empty() && ++s.headerLines > maxHeaderLines) {
    s.tooManyHeaderLines = true;
    return 0;  // ends the request
  }
  return len;
}

// The proxy's answer to CONNECT, line by line, as curl reads it (a byte at a time, so that no
// byte of the tunnel is read with it). curl takes any 2xx as an open tunnel; only 200 is one:
// any other status line ends the request here, before curl goes on to use the tunnel, however
// soon the tunnel's first bytes follow (failureCause tells the answer's reason text).
size_t Transfer::takeTunnelHeader(char* data, size_t len) {
  RequestState& s = state_;
  if (s.tunnelStatusSeen) return len;
  s.tunnelStatusSeen = true;
  const std::string_view line = withoutLineEnd(std::string_view(data, len));
  if (!refusedTunnelCause(line)) return len;
  s.tunnelStatusLine = std::string(line);
  return 0;  // ends the request
}

size_t Transfer::onWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t) return size * count;
  return t->guarded([&] { return t->takeBody(data, size * count); }, size_t{0});
}

size_t Transfer::takeBody(char* data, size_t len) {
  RequestState& s = state_;
  // Bytes that came before a reader did are held here, up to maxHeldBeforeReader, so that the
  // read that completed the header survives a failure later in that read, which makes curl
  // drop whatever it keeps for a paused transfer. Beyond that curl keeps them, paused, so that
  // the body does not pile up in memory before anyone reads it.
  const bool hold = !s.decoder && !s.discard;
  if (hold && !s.held.empty() && s.held.size() + len > maxHeldBeforeReader) {
    s.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  s.lastReceived = Clock::now();
  s.bodyBytes += len;
  if (hold) s.held.append(data, len);
  if (hold || s.discard) return len;
  return s.decoder->take(data, len) ? len : 0;
}

// Sees what the header hook does not: the request going out, and the proxy's response to
// CONNECT. As the handle's debug hook it also keeps curl's verbose output off standard error.
int Transfer::onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t) return 0;
  return t->guarded([&] { return t->seeDebug(type, data, size); }, 0);
}

// Every send of the request, curl's own sending again included, goes through here; a refused
// one ends the request (resend_rule.h).
int Transfer::onSend(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  if (!t) return CURL_PREREQFUNC_OK;
  return t->guarded(
      [&] {
        long connects = -1;
        const bool reused =
            curl_easy_getinfo(t->easy_, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects == 0;
        return noteSend(t->state_.sends, reused) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
      },
      static_cast<int>(CURL_PREREQFUNC_ABORT));
}

int Transfer::seeDebug(curl_infotype type, char* data, size_t size) {
  RequestState& s = state_;
  const std::string_view text(data, size);
  if (type == CURLINFO_TEXT) noteTrace(s.sends, text);
  if (type == CURLINFO_HEADER_IN || type == CURLINFO_DATA_IN || type == CURLINFO_SSL_DATA_IN) {
    s.lastReceived = Clock::now();
  }
  if (type == CURLINFO_HEADER_OUT && text.substr(0, 4) == "GET ") {
    s.requestSent = true;
    s.http2 = withoutLineEnd(text.substr(0, text.find('\n'))).ends_with(" HTTP/2");
    // curl tells the request after handing it to the connection, its HEADERS frame already
    // out unless the server's stream limit holds it.
    s.streamHeld = s.http2 && !s.sends.headersOut;
  }
  if (type == CURLINFO_HEADER_OUT && text.substr(0, 8) == "CONNECT ") s.connectSent = true;
  if (type == CURLINFO_TEXT && text.ends_with(" in chunked-encoding\n"))
    s.chunkFailure = std::string(withoutLineEnd(text));
  // The one sign that a SOCKS5 proxy has done its part.
  if (type == CURLINFO_TEXT && text.substr(0, 22) == "SOCKS5 request granted") s.socksDone = true;
  if (type == CURLINFO_HEADER_IN && s.route.tunnel && !s.tunnelResponded && !s.requestSent) {
    const std::string_view line = withoutLineEnd(text);
    if (line.substr(0, 5) == "HTTP/") s.tunnelStatusLine = std::string(line);
    if (line.empty()) s.tunnelResponded = true;
  }
  return 0;
}

}  // namespace fetch::http
