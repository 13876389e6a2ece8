#pragma once
// One request on the client's curl handles, from sending it to the end of its response's body:
// the loop that drives curl and what curl's hooks report. Every decision on the way is asked
// of a pure rule: the phase limits and the silence rule, the CONNECT response check, the
// body's framing and the body decoder. libcurl_audit.md beside this file lists every libcurl
// default that one of them, or an option, overrides.

#include <curl/curl.h>

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "fetch/http/body_decoder.h"
#include "fetch/http/phase_limits.h"
#include "fetch/http/resend_rule.h"

namespace fetch::http {

/// The sockets that the current request opened and that are still open, kept through the easy
/// handle's socket hooks. The phases of a new connection are told apart by them, which curl's
/// own timings do only once the whole connection is up. Connections outlive requests, so the
/// list lives as long as the handle.
class SocketList {
 public:
  /// Sets the hooks on `easy`.
  void watch(CURL* easy);
  /// Forgets the sockets of earlier requests (they stay open, idle, in curl's cache).
  void clear() {
    fds_.clear();
    opened_ = false;
    openFailure_.clear();
  }
  /// Whether a socket of the current request has its TCP connection up.
  bool anyConnected() const;
  /// When the current request could open no socket at all: why the first attempt failed
  /// ("socket: Too many open files"); else "".
  std::string openFailure() const { return opened_ ? std::string() : openFailure_; }
  /// The sockets that the current (or last) request opened and that are still open.
  const std::vector<curl_socket_t>& open() const { return fds_; }
  /// What a hook caught (memory that ran out) since the last call: it cannot cross curl's C
  /// frames, so the hook fails the socket and the exception is thrown again from here.
  void rethrowCaught();

 private:
  static curl_socket_t onOpen(void* user, curlsocktype, curl_sockaddr* address);
  static int onClose(void* user, curl_socket_t fd);
  std::vector<curl_socket_t> fds_;
  bool opened_ = false;
  std::string openFailure_;
  std::exception_ptr caught_;
};

/// How a request leaves: directly, or through a proxy (an https one with a TLS handshake of
/// its own; with CONNECT or not; a SOCKS5 one).
struct Route {
  bool viaProxy = false;
  bool tunnel = false;
  bool proxyTls = false;
  bool socks = false;
};

class Transfer {
 public:
  /// Holds `lock`, the client's, for its whole life: one request at a time uses the handles.
  Transfer(CURLM* multi, CURL* easy, SocketList& sockets, std::unique_lock<std::mutex> lock);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  /// Sends the request set up on the easy handle, by `route`.
  void start(const Route& route, const TimeLimits& limits);
  /// Waits for the final response's header (interim responses are passed over: isInterim),
  /// each phase within its limit and the response within the silence rule (phase_limits.h).
  /// A header whose body's framing is in doubt (framing_rule.h) fails too. A failure's text is
  /// the cause without the address; the request has then ended.
  base::Error waitForHeader();

  /// After waitForHeader() failed: whether the request went out on a reused connection and
  /// curl ended it with a failure before any byte of an answer came, and curl did not send it
  /// again itself (resend_rule.h); or whether it never went out, held on a reused HTTP/2
  /// connection whose server allows no stream. libcurl sends such a request again itself when
  /// the connection's end reads as an error, but not when it reads as an orderly end of an
  /// HTTP/2 connection (close_notify, or a close taken as one).
  bool lostOnReusedConnection() const;

  /// The response's header, once waitForHeader() succeeded. Over HTTP/1.x the code is the
  /// one of the status line as sent.
  int code() const;
  const std::string& statusLine() const { return state_.statusLine; }
  const std::optional<std::string>& location() const { return state_.location; }
  const std::optional<std::string>& contentEncoding() const { return state_.contentEncoding; }

  /// Whether the request went out over HTTP/2, as the connection decided (ALPN), whatever
  /// version the response's status line names.
  bool overHttp2() const { return state_.http2; }

  /// Drops a redirect's body, reading a little of it so that its connection can serve the
  /// next request, and ends the request.
  void skipBody();
  /// Hands the rest of the body to `sink` through a BodyDecoder, from within curl's write
  /// hook; see Body::copyTo for what it returns. Ends the request.
  base::Error copyTo(const Sink& sink, bool gzip);
  /// Ends the request: a request that had not come to its end loses its connection.
  void finish();

 private:
  // Everything that one request learns, reset by assignment when a request starts.
  struct RequestState {
    Route route;
    bool done = false;  // curl has ended the request
    CURLcode result = CURLE_OK;
    char errorText[CURL_ERROR_SIZE] = {};
    std::string trustStoreFailure;  // why the TLS set-up found no trusted certificates to read
    std::string chunkFailure;       // curl's summary of a failed chunked body
    // The way out, as the debug hook sees it.
    bool requestSent = false;
    SendLog sends;            // every send, curl's own sending again included (resend_rule.h)
    bool streamHeld = false;  // handed to an HTTP/2 connection that allows no stream: never went out
    bool http2 = false;       // the request line that went out names HTTP/2
    bool connectSent = false;
    bool socksDone = false;
    bool tunnelResponded = false;
    std::string tunnelStatusLine;
    bool tunnelStatusSeen = false;  // the answer's status line reached the header hook
    // The response's header.
    bool inBlock = false;
    bool headerDone = false;
    size_t headerBytes = 0;
    bool headerTooLarge = false;
    size_t headerLines = 0;  // of every response of the request and its trailer, status lines not counted
    bool tooManyHeaderLines = false;
    std::string statusLine;
    std::optional<std::string> location;
    std::optional<std::string> contentEncoding;
    std::vector<std::string> contentLengths;
    std::vector<std::string> transferCodings;
    // When the last byte of the response arrived (the silence rule).
    std::chrono::steady_clock::time_point lastReceived;
    // The body: before a reader comes, up to 64 KiB is held here and the rest kept by curl
    // (paused); then everything is decoded or dropped.
    std::string held;
    bool paused = false;
    bool discard = false;
    uint64_t bodyBytes = 0;  // raw body bytes taken, dropped ones included
    BodyDecoder* decoder = nullptr;
  };

  static size_t onHeader(char* data, size_t size, size_t count, void* user);
  static size_t onWrite(char* data, size_t size, size_t count, void* user);
  static int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user);
  static int onSend(void* user, char*, char*, int, int);
  size_t takeHeader(char* data, size_t len);
  size_t takeTunnelHeader(char* data, size_t len);
  size_t takeBody(char* data, size_t len);
  size_t takeTrailer(char* data, size_t len);
  int seeDebug(curl_infotype type, char* data, size_t size);

  /// Runs a hook's work; an exception (memory that ran out) cannot cross curl's C frames, so it
  /// is kept, the hook returns `failed` (which ends the request), and the exception is thrown
  /// again once curl has returned, by rethrowCaught().
  template <class Work, class Result>
  Result guarded(Work&& work, Result failed) {
    try {
      return work();
    } catch (...) {
      caught_ = std::current_exception();
      return failed;
    }
  }
  void rethrowCaught();

  void perform();
  void poll(std::chrono::milliseconds wait);
  void resume();
  Progress progress() const;
  std::string failureCause() const;
  std::string curlText() const;

  CURLM* multi_;
  CURL* easy_;
  SocketList& sockets_;
  std::unique_lock<std::mutex> lock_;
  bool added_ = false;
  TimeLimits limits_;
  RequestState state_;
  std::exception_ptr caught_;
};

}  // namespace fetch::http
