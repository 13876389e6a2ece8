#include "fetch/http/transfer.h"

#include <algorithm>
#include <string_view>

#include "fetch/http/socket_native.h"
#include "fetch/http/tunnel_response.h"
#include "base/text.h"

namespace http {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Bytes of a redirect's own body read (and dropped) so that its connection can serve the next
// request; a longer body costs the connection instead.
constexpr size_t redirectBodyAllowance = 2048;
// The most header bytes taken for one request, interim responses included. libcurl gives up
// on its own at 300 KiB with a text that depends on where the limit fell; ours comes first
// even when the line that crosses it is as long as libcurl allows (CURL_MAX_HTTP_HEADER).
constexpr size_t maxHeaderBytes = 200 * 1024;
static_assert(maxHeaderBytes + CURL_MAX_HTTP_HEADER <= 300 * 1024);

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
  curl_socket_t fd = socket(address->family, address->socktype, address->protocol);
  if (fd != CURL_SOCKET_BAD) static_cast<SocketList*>(user)->fds_.push_back(fd);
  return fd;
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
}

void Transfer::start(bool viaProxy, bool tunnel, const TimeLimits& limits) {
  finish();
  limits_ = limits;
  state_ = RequestState{};
  state_.viaProxy = viaProxy;
  state_.tunnel = tunnel;
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, state_.errorText);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_DEBUGFUNCTION, &Transfer::onDebug);
  curl_easy_setopt(easy_, CURLOPT_DEBUGDATA, this);
  sockets_.clear();
  curl_multi_add_handle(multi_, easy_);
  added_ = true;
}

std::optional<std::string> Transfer::waitForHeader() {
  Phase phase = Phase::connecting;
  auto phaseStarted = Clock::now();
  for (;;) {
    perform();
    // curl takes any 2xx as an open tunnel; only 200 is one.
    if (state_.tunnelResponded && !state_.requestSent) {
      if (auto refused = refusedTunnelCause(state_.tunnelStatusLine)) {
        finish();
        return refused;
      }
    }
    if (state_.headerDone || state_.done) break;
    const auto now = Clock::now();
    if (const Phase seen = phaseOf(progress()); seen != phase) {
      phase = seen;
      phaseStarted = now;
    }
    milliseconds wait{1000};
    const PhaseLimit limit = phaseLimit(phase, state_.viaProxy, limits_);
    if (limit.limit) {
      const auto deadline = phaseStarted + *limit.limit;
      if (now >= deadline) {
        finish();
        return limit.cause;
      }
      wait = std::min(wait, duration_cast<milliseconds>(deadline - now) + milliseconds(1));
    }
    poll(wait);
  }
  if (!state_.headerDone) return failureCause();
  return std::nullopt;
}

int Transfer::code() const {
  long code = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  return static_cast<int>(code);
}

bool Transfer::overHttp2() const {
  long version = 0;
  curl_easy_getinfo(easy_, CURLINFO_HTTP_VERSION, &version);
  return version == CURL_HTTP_VERSION_2_0 || version == CURL_HTTP_VERSION_3;
}

void Transfer::skipBody() {
  state_.discard = true;
  resume();
  const auto started = Clock::now();
  const auto bound = std::min(limits_.stall, milliseconds(2000));
  while (!state_.done && state_.bodyBytes <= redirectBodyAllowance && Clock::now() - started < bound) {
    perform();
    if (!state_.done) poll(milliseconds(100));
  }
  finish();
}

Error Transfer::copyTo(const Sink& sink, bool gzip) {
  BodyDecoder decoder(sink, gzip);
  state_.decoder = &decoder;
  // What curl held back until now comes through the write hook first.
  resume();
  auto lastData = Clock::now();
  uint64_t seen = state_.bodyBytes;
  bool stalled = false;
  while (!state_.done && !decoder.stopped()) {
    perform();
    if (state_.done || decoder.stopped()) break;
    const auto now = Clock::now();
    if (state_.bodyBytes != seen) {
      seen = state_.bodyBytes;
      lastData = now;
    } else if (now - lastData >= limits_.stall) {
      stalled = true;
      break;
    }
    poll(std::min(milliseconds(1000), duration_cast<milliseconds>(lastData + limits_.stall - now) + milliseconds(1)));
  }
  finish();
  state_.decoder = nullptr;
  // Whatever arrived goes on before any failure is told.
  decoder.flush();
  if (auto failure = decoder.failure(false)) return *failure;
  if (stalled) return Error::failure("stalled: no data received for " + durationText(limits_.stall));
  if (state_.result == CURLE_PARTIAL_FILE) return Error::failure("unexpected EOF");
  if (state_.result != CURLE_OK) return Error::failure(curlText());
  if (auto failure = decoder.failure(true)) return *failure;
  return {};
}

void Transfer::finish() {
  if (added_) curl_multi_remove_handle(multi_, easy_);
  added_ = false;
}

void Transfer::perform() {
  int running = 0;
  curl_multi_perform(multi_, &running);
  int queued = 0;
  while (CURLMsg* m = curl_multi_info_read(multi_, &queued)) {
    if (m->msg == CURLMSG_DONE && m->easy_handle == easy_) {
      state_.done = true;
      state_.result = m->data.result;
    }
  }
}

// curl_multi_poll also returns when curl's own next timeout comes first.
void Transfer::poll(milliseconds wait) {
  curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::max<long long>(wait.count(), 0)), nullptr);
}

void Transfer::resume() {
  if (!state_.paused) return;
  state_.paused = false;
  curl_easy_pause(easy_, CURLPAUSE_CONT);
}

Progress Transfer::progress() const {
  Progress p;
  p.requestSent = state_.requestSent;
  p.tcpConnected = sockets_.anyConnected();
  p.tunnel = state_.tunnel;
  p.tunnelResponded = state_.tunnelResponded;
  return p;
}

std::string Transfer::curlText() const {
  std::string message = state_.errorText[0] ? state_.errorText : curl_easy_strerror(state_.result);
  std::replace(message.begin(), message.end(), '\n', ' ');
  std::replace(message.begin(), message.end(), '\r', ' ');
  return std::string(text::trim(message));
}

std::string Transfer::failureCause() const {
  // A proxy that refused the tunnel and closed before its response's end.
  if (!state_.tunnelStatusLine.empty() && !state_.requestSent) {
    if (auto refused = refusedTunnelCause(state_.tunnelStatusLine)) return *refused;
  }
  if (state_.headerTooLarge) return "server response headers exceeded " + std::to_string(maxHeaderBytes) + " bytes; aborted";
  // While the header arrives, curl runs out of room only for a line longer than it allows.
  if (state_.result == CURLE_OUT_OF_MEMORY) {
    return "server response header line exceeded " + std::to_string(CURL_MAX_HTTP_HEADER) + " bytes; aborted";
  }
  if (state_.result == CURLE_OK) return "connection closed before the answer's header";
  return curlText();
}

size_t Transfer::onHeader(char* data, size_t size, size_t count, void* user) {
  const size_t len = size * count;
  auto* t = static_cast<Transfer*>(user);
  if (!t || t->state_.headerDone) return len;  // no request, or trailers
  RequestState& s = t->state_;
  s.headerBytes += len;
  if (s.headerBytes > maxHeaderBytes) {
    s.headerTooLarge = true;
    return 0;  // ends the request
  }
  const std::string_view line = withoutLineEnd(std::string_view(data, len));
  if (!s.inBlock) {
    s.inBlock = true;
    s.statusLine = std::string(line);
    s.location.reset();
    s.contentEncoding.reset();
    return len;
  }
  if (line.empty()) {
    s.inBlock = false;
    if (t->code() / 100 != 1) s.headerDone = true;
    return len;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  const std::string_view name = line.substr(0, colon), value = text::trim(line.substr(colon + 1));
  if (text::equalsIgnoreCase(name, "location") && !s.location) s.location = std::string(value);
  if (text::equalsIgnoreCase(name, "content-encoding") && !s.contentEncoding) s.contentEncoding = std::string(value);
  return len;
}

size_t Transfer::onWrite(char* data, size_t size, size_t count, void* user) {
  const size_t len = size * count;
  auto* t = static_cast<Transfer*>(user);
  if (!t) return len;
  RequestState& s = t->state_;
  if (s.discard) {
    s.bodyBytes += len;
    return len;
  }
  // Until a reader comes, curl keeps the body.
  if (!s.decoder) {
    s.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  s.bodyBytes += len;
  return s.decoder->take(data, len) ? len : 0;
}

// Sees what the header hook does not: the request going out, and the proxy's response to
// CONNECT. As the handle's debug hook it also keeps curl's verbose output off standard error.
int Transfer::onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t) return 0;
  RequestState& s = t->state_;
  const std::string_view text(data, size);
  if (type == CURLINFO_HEADER_OUT && text.substr(0, 4) == "GET ") s.requestSent = true;
  if (type == CURLINFO_HEADER_IN && s.tunnel && !s.tunnelResponded && !s.requestSent) {
    const std::string_view line = withoutLineEnd(text);
    if (line.substr(0, 5) == "HTTP/") s.tunnelStatusLine = std::string(line);
    if (line.empty()) s.tunnelResponded = true;
  }
  return 0;
}

}  // namespace http
