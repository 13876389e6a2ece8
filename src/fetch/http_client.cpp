#include "fetch/http_client.h"

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "fetch/http_client_tls.h"
#include "fetch/proxy.h"
#include "fetch/status_text.h"

namespace http {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t pieceSize = 128 * 1024;
constexpr int maxRequests = 10;
// How long a wait for the socket lasts while the TLS layer holds bytes that gave nothing at the
// last read (records without body bytes, such as HTTP/2 control frames): short, as a record
// with body bytes may follow them in the buffer.
constexpr milliseconds nudgeWait{10};
// Bytes of a redirect's own body read (and dropped) so that its connection can serve the next
// request; a longer body costs the connection instead.
constexpr size_t redirectBodyAllowance = 2048;
// The most header bytes taken for one request, interim answers included. libcurl gives up
// on its own at 300 KiB with a text that depends on where the limit fell; ours comes first
// even when the line that crosses it is as long as libcurl allows (CURL_MAX_HTTP_HEADER).
constexpr size_t maxHeaderBytes = 200 * 1024;
static_assert(maxHeaderBytes + CURL_MAX_HTTP_HEADER <= 300 * 1024);

// Sockets opened for the current transfer and not closed yet (see Transfer::onOpenSocket).
std::vector<curl_socket_t> transferSockets;

std::mutex limitsMutex;
TimeLimits limits;

TimeLimits currentLimits() {
  std::lock_guard<std::mutex> lock(limitsMutex);
  return limits;
}

std::string seconds(milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

std::string quote(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          out += "\\x";
          out += hex[u >> 4];
          out += hex[u & 15];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// The address with the password of its user information, if any, replaced by "***".
std::string redactPassword(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::string(url);
  size_t authStart = sep + 3;
  size_t authEnd = url.find_first_of("/?#", authStart);
  if (authEnd == std::string_view::npos) authEnd = url.size();
  size_t at = url.substr(0, authEnd).rfind('@');
  if (at == std::string_view::npos || at < authStart) return std::string(url);
  size_t colon = url.substr(0, at).find(':', authStart);
  if (colon == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, colon + 1)) + "***" + std::string(url.substr(at));
}

// Owns a CURLU handle.
class Url {
 public:
  Url() : h_(curl_url()) {}
  Url(const Url& other) : h_(curl_url_dup(other.h_)) {}
  Url& operator=(const Url&) = delete;
  ~Url() { curl_url_cleanup(h_); }

  CURLUcode set(const std::string& text) {
    return curl_url_set(h_, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
  }
  void clear(CURLUPart part) { curl_url_set(h_, part, nullptr, 0); }
  std::string get(CURLUPart part) const {
    char* p = nullptr;
    if (curl_url_get(h_, part, &p, 0) != CURLUE_OK || !p) return {};
    std::string s(p);
    curl_free(p);
    return s;
  }

 private:
  CURLU* h_;
};

std::string lowerAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::string requestError(const std::string& url, const std::string& cause) {
  return "Get " + quote(redactPassword(url)) + ": " + cause;
}

void testing::setTimeLimits(const TimeLimits& l) {
  std::lock_guard<std::mutex> lock(limitsMutex);
  limits = l;
}

// One request on the client's handles, from sending to the end of its body. Holds the
// client's lock, so that one transfer at a time uses the handles.
class Transfer {
 public:
  Transfer(CURLM* multi, CURL* easy, std::unique_lock<std::mutex> lock)
      : multi_(multi), easy_(easy), lock_(std::move(lock)) {}
  ~Transfer() {
    finish();
    // The handle outlives this transfer; it must not point into it afterwards.
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(easy_, CURLOPT_DEBUGDATA, nullptr);
    if (zInit_) inflateEnd(&zs_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sends the request prepared on the easy handle. `tunnel` tells whether the connection
  // goes through a proxy's CONNECT.
  void start(bool tunnel) {
    finish();
    tunnel_ = tunnel;
    errbuf_[0] = '\0';
    done_ = headersDone_ = inBlock_ = paused_ = discard_ = false;
    connectAnswered_ = headerTooLarge_ = false;
    headerBytes_ = 0;
    result_ = CURLE_OK;
    pending_.clear();
    pendingOffset_ = 0;
    sinkError_.reset();
    readError_.reset();
    statusLine_.clear();
    location_.reset();
    contentEncoding_.reset();
    proxyStatusLine_.clear();
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_DEBUGFUNCTION, &Transfer::onDebug);
    curl_easy_setopt(easy_, CURLOPT_DEBUGDATA, this);
    transferSockets.clear();
    curl_multi_add_handle(multi_, easy_);
    added_ = true;
  }

  // Waits for the final answer's header. On failure, the cause (without the address).
  std::optional<std::string> waitForHeader() {
    const TimeLimits tl = currentLimits();
    const auto started = Clock::now();
    std::optional<Clock::time_point> connectedAt, tunnelledAt;
    for (;;) {
      perform();
      if (headersDone_ || done_) break;
      curl_off_t pretransferTime = 0;
      long connects = 0;
      curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransferTime);
      curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &connects);
      const auto now = Clock::now();
      std::optional<Clock::time_point> deadline;
      std::string cause;
      // The connection phases have their own limits; once the request is out (or went out on
      // a reused connection), the wait for the answer has none.
      if (pretransferTime > 0 || connects == 0) {
        // The request is out, or went out on a reused connection.
      } else if (!tcpConnected()) {
        deadline = started + tl.connect;
        cause = "connect: timed out after " + seconds(tl.connect);
      } else {
        if (!connectedAt) connectedAt = now;
        if (tunnel_ && !connectAnswered_) {
          deadline = *connectedAt + tl.proxyConnect;
          cause = "proxyconnect: no answer to CONNECT within " + seconds(tl.proxyConnect);
        } else {
          if (!tunnelledAt) tunnelledAt = now;
          deadline = *tunnelledAt + tl.tlsHandshake;
          cause = "TLS handshake timed out after " + seconds(tl.tlsHandshake);
        }
      }
      milliseconds wait{1000};
      if (deadline) {
        if (now >= *deadline) {
          finish();
          return cause;
        }
        wait = std::min(wait, std::chrono::duration_cast<milliseconds>(*deadline - now) + milliseconds(1));
      }
      poll(wait);
    }
    if (!headersDone_) return failureCause();
    return std::nullopt;
  }

  // Every piece goes to `sink` from inside curl's write hook, so the transfer is never paused
  // for the reader.
  Error copyTo(const Body::Sink& sink) {
    sink_ = &sink;
    struct Detach {
      Transfer* t;
      ~Detach() { t->sink_ = nullptr; }
    } detach{this};
    if (held() > 0) {
      std::string first;
      first.swap(pending_);
      size_t offset = pendingOffset_;
      pendingOffset_ = 0;
      deliver(first.data() + offset, first.size() - offset);
    }
    const milliseconds stall = currentLimits().stall;
    auto lastData = Clock::now();
    size_t seen = received_;
    if (paused_ && !stopped()) {
      // What curl kept back while paused comes through the write hook, now in sink mode.
      paused_ = false;
      curl_easy_pause(easy_, CURLPAUSE_CONT);
    }
    while (!done_ && !stopped()) {
      perform();
      if (done_ || stopped()) break;
      const auto now = Clock::now();
      if (received_ != seen) {
        seen = received_;
        lastData = now;
      } else if (now - lastData >= stall) {
        finish();
        done_ = true;
        result_ = CURLE_OPERATION_TIMEDOUT;
        stalled_ = true;
        break;
      }
      poll(std::min(milliseconds(1000), std::chrono::duration_cast<milliseconds>(lastData + stall - now) + milliseconds(1)));
    }
    // Whatever arrived goes to the sink before any failure is told.
    if (!sinkError_) flushGathered();
    if (sinkError_) {
      finish();
      return *sinkError_;
    }
    if (readError_) {
      finish();
      return *readError_;
    }
    if (result_ != CURLE_OK) {
      if (stalled_) return Error::failure("stalled: no data received for " + seconds(stall));
      if (result_ == CURLE_PARTIAL_FILE) return Error::failure("unexpected EOF");
      return Error::failure(curlText());
    }
    if (gzip_ && sawInput_ && !memberEnded_) return Error::failure("unexpected EOF");
    return {};
  }

  // Removes the transfer from the client; a transfer that had not ended loses its connection.
  void finish() {
    if (added_) curl_multi_remove_handle(multi_, easy_);
    added_ = false;
  }

  // Drops a redirect's body, reading a little of it so the connection can be used again.
  void skipBody() {
    discard_ = true;
    discarded_ = 0;
    if (paused_) {
      paused_ = false;
      curl_easy_pause(easy_, CURLPAUSE_CONT);
    }
    const auto started = Clock::now();
    const auto bound = std::min(currentLimits().stall, milliseconds(2000));
    while (!done_ && discarded_ + held() <= redirectBodyAllowance && Clock::now() - started < bound) {
      perform();
      if (!done_) poll(milliseconds(100));
    }
    finish();
  }

  void useGzip() {
    gzip_ = true;
    if (!zInit_) {
      std::memset(&zs_, 0, sizeof zs_);
      inflateInit2(&zs_, 16 + MAX_WBITS);
      zInit_ = true;
    }
  }

  // Keeps the last status line received and notes the end of the first header: a proxy's
  // answer to CONNECT reaches us only here (curl counts a status line alone as an answer).
  // As the handle's debug hook it also keeps curl's verbose output off standard error.
  static int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (!t || type != CURLINFO_HEADER_IN) return 0;
    std::string_view line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") t->proxyStatusLine_ = std::string(line);
    if (line.empty()) t->connectAnswered_ = true;
    return 0;
  }

  // The socket hooks let the connection phases be told apart, which curl's own timings only
  // do once the whole connection is up. Connections outlive transfers, so the hooks' data is
  // the process-wide list of sockets that the current transfer opened.
  static curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    curl_socket_t fd = socket(address->family, address->socktype, address->protocol);
    if (fd != CURL_SOCKET_BAD) static_cast<std::vector<curl_socket_t>*>(user)->push_back(fd);
    return fd;
  }
  static int onCloseSocket(void* user, curl_socket_t fd) {
    auto* list = static_cast<std::vector<curl_socket_t>*>(user);
    list->erase(std::remove(list->begin(), list->end(), fd), list->end());
#ifdef _WIN32
    return closesocket(fd);
#else
    return close(fd);
#endif
  }
  const std::string& statusLine() const { return statusLine_; }
  const std::optional<std::string>& location() const { return location_; }
  const std::optional<std::string>& contentEncoding() const { return contentEncoding_; }

 private:
  size_t held() const { return pending_.size() - pendingOffset_; }

  bool stopped() const { return sinkError_.has_value() || readError_.has_value(); }

  bool handOn(const char* data, size_t len) {
    if (Error e = (*sink_)(data, len)) {
      sinkError_ = std::move(e);
      return false;
    }
    return true;
  }

  // Hands on a partly gathered piece: at the body's end, or before the copy stops.
  bool flushGathered() {
    size_t n = gathered_;
    gathered_ = 0;
    return n == 0 || handOn(decoded_.get(), n);
  }

  // Sink mode: hands `len` bytes of the raw body on, decoded if need be, in pieces of at
  // most pieceSize. False once the copy must stop (the sink failed or the gzip data is bad).
  bool deliver(const char* data, size_t len) {
    if (!decoded_) decoded_ = std::make_unique<char[]>(pieceSize);
    if (!gzip_) {
      // curl hands over at most 16 KiB at a time; gathering whole pieces saves most writes.
      while (len > 0) {
        if (gathered_ == 0 && len >= pieceSize) {
          if (!handOn(data, pieceSize)) return false;
          data += pieceSize;
          len -= pieceSize;
          continue;
        }
        size_t n = std::min(len, pieceSize - gathered_);
        std::memcpy(decoded_.get() + gathered_, data, n);
        gathered_ += n;
        data += n;
        len -= n;
        if (gathered_ == pieceSize && !flushGathered()) return false;
      }
      return true;
    }
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    zs_.avail_in = static_cast<uInt>(len);
    for (;;) {
      if (memberEnded_) {
        if (zs_.avail_in == 0) return true;
        inflateReset(&zs_);
        memberEnded_ = false;
      }
      sawInput_ = true;
      zs_.next_out = reinterpret_cast<Bytef*>(decoded_.get());
      zs_.avail_out = static_cast<uInt>(pieceSize);
      int rc = inflate(&zs_, Z_NO_FLUSH);
      size_t produced = pieceSize - zs_.avail_out;
      if (rc == Z_STREAM_END) {
        memberEnded_ = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        // The output of the failing step is not handed on.
        std::string msg = zs_.msg ? zs_.msg : "data error";
        readError_ = Error::failure("gzip: " + msg);
        return false;
      }
      if (produced > 0 && !handOn(decoded_.get(), produced)) return false;
      if (zs_.avail_in == 0 && zs_.avail_out > 0) return true;
    }
  }

  bool tcpConnected() const {
    for (curl_socket_t fd : transferSockets) {
      sockaddr_storage peer{};
#ifdef _WIN32
      int len = sizeof peer;
#else
      socklen_t len = sizeof peer;
#endif
      if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) return true;
    }
    return false;
  }

  size_t take(char* buffer, size_t size) {
    size_t n = std::min(size, held());
    std::memcpy(buffer, pending_.data() + pendingOffset_, n);
    pendingOffset_ += n;
    return n;
  }

  void perform() {
    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(multi_, &queued)) {
      if (m->msg == CURLMSG_DONE && m->easy_handle == easy_) {
        done_ = true;
        result_ = m->data.result;
      }
    }
  }

  // Waits at most `wait` for curl to have something to do. While the TLS layer holds bytes that
  // curl has not read, curl reads them at once as long as that gives it bytes; otherwise (say,
  // records of HTTP/2 control frames only) the wait for the socket is kept short.
  void poll(milliseconds wait) {
    // The read buffer waits for the answer: until then the top TLS layer may be a proxy's.
    const bool buffered = !paused_ && tlsInputBuffered(easy_, headerBytes_ > 0);
    if (buffered && taken_ != takenAtNudge_) {
      nudge();
      return;
    }
    if (buffered) wait = std::min(wait, nudgeWait);
    long curlWait = -1;
    curl_multi_timeout(multi_, &curlWait);
    long ms = static_cast<long>(wait.count());
    if (curlWait >= 0) ms = std::min(ms, curlWait);
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::max(ms, 0L)), nullptr);
    if (buffered) nudge();
  }

  // curl reads only when the socket is readable, not when the TLS layer still holds bytes it
  // buffered; lifting a pause makes it read at its next step whatever the socket says.
  void nudge() {
    takenAtNudge_ = taken_;
    curl_easy_pause(easy_, CURLPAUSE_RECV);
    curl_easy_pause(easy_, CURLPAUSE_CONT);
  }

  // Gets more body bytes into the buffer, unless the body has ended. Fails on a stall or
  // when the transfer ended in an error and everything before it was handed out.
  std::optional<Error> fill() {
    if (held() > 0) return std::nullopt;
    pending_.clear();
    pendingOffset_ = 0;
    const milliseconds stall = currentLimits().stall;
    auto lastData = Clock::now();
    while (held() == 0 && !done_) {
      if (paused_) {
        paused_ = false;
        curl_easy_pause(easy_, CURLPAUSE_CONT);
        if (held() > 0) break;
      }
      perform();
      if (held() > 0 || done_) break;
      const auto now = Clock::now();
      if (now - lastData >= stall) {
        finish();
        done_ = true;
        result_ = CURLE_OPERATION_TIMEDOUT;
        stalled_ = true;
        break;
      }
      poll(std::min(milliseconds(1000), std::chrono::duration_cast<milliseconds>(lastData + stall - now) + milliseconds(1)));
    }
    if (held() > 0 || !done_ || result_ == CURLE_OK) return std::nullopt;
    if (stalled_) return Error::failure("stalled: no data received for " + seconds(stall));
    if (result_ == CURLE_PARTIAL_FILE) return Error::failure("unexpected EOF");
    return Error::failure(curlText());
  }

  std::string curlText() const {
    std::string text = errbuf_[0] ? errbuf_ : curl_easy_strerror(result_);
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return std::string(trimBlanks(text));
  }

  std::string failureCause() {
    long connectCode = 0;
    curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (connectCode != 0 && connectCode != 200) {
      // The proxy's reason phrase says best why the tunnel was refused.
      auto status = parseStatusLine(proxyStatusLine_);
      if (!status) return "unknown status code";
      size_t blank = status->text.find(' ');
      if (blank == std::string::npos) return "unknown status code";
      return status->text.substr(blank + 1);
    }
    if (headerTooLarge_) return "server response headers exceeded " + std::to_string(maxHeaderBytes) + " bytes; aborted";
    // While the header arrives, curl runs out of room only for a line longer than it allows.
    if (result_ == CURLE_OUT_OF_MEMORY) {
      return "server response header line exceeded " + std::to_string(CURL_MAX_HTTP_HEADER) + " bytes; aborted";
    }
    if (result_ == CURLE_OK) return "connection closed before the answer's header";
    return curlText();
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * count;
    if (t) t->taken_ += len;
    if (!t || t->headersDone_) return len;  // no transfer, or trailers
    t->headerBytes_ += len;
    if (t->headerBytes_ > maxHeaderBytes) {
      t->headerTooLarge_ = true;
      return 0;  // ends the transfer
    }
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (!t->inBlock_) {
      t->inBlock_ = true;
      t->statusLine_ = std::string(line);
      t->location_.reset();
      t->contentEncoding_.reset();
      return len;
    }
    if (line.empty()) {
      t->inBlock_ = false;
      long code = 0;
      curl_easy_getinfo(t->easy_, CURLINFO_RESPONSE_CODE, &code);
      if (code / 100 != 1) t->headersDone_ = true;
      return len;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return len;
    std::string_view name = line.substr(0, colon), value = trimBlanks(line.substr(colon + 1));
    if (iequals(name, "location") && !t->location_) t->location_ = std::string(value);
    if (iequals(name, "content-encoding") && !t->contentEncoding_) t->contentEncoding_ = std::string(value);
    return len;
  }

  static size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * count;
    if (t) t->taken_ += len;
    if (!t || t->discard_) {
      if (t) t->discarded_ += len;
      return len;
    }
    if (t->sink_) {
      t->received_ += len;
      // A stopped copy may still be called again before curl gives the transfer up.
      if (t->stopped() || !t->deliver(data, len)) return 0;
      return len;
    }
    // At most one piece waits here; the rest stays with curl until it is asked for.
    if (t->held() > 0 && t->held() + len > pieceSize) {
      t->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (t->pendingOffset_ > 0) {
      t->pending_.erase(0, t->pendingOffset_);
      t->pendingOffset_ = 0;
    }
    t->pending_.append(data, len);
    return len;
  }


  CURLM* multi_;
  CURL* easy_;
  std::unique_lock<std::mutex> lock_;
  bool added_ = false;
  bool tunnel_ = false;
  bool done_ = false;
  bool stalled_ = false;
  CURLcode result_ = CURLE_OK;
  char errbuf_[CURL_ERROR_SIZE] = {};

  bool headersDone_ = false;
  bool inBlock_ = false;
  bool connectAnswered_ = false;  // the proxy's answer to CONNECT has come to its end
  size_t headerBytes_ = 0;
  bool headerTooLarge_ = false;
  std::string statusLine_;
  std::string proxyStatusLine_;
  std::optional<std::string> location_;
  std::optional<std::string> contentEncoding_;

  std::string pending_;
  size_t pendingOffset_ = 0;
  bool paused_ = false;
  bool discard_ = false;
  uint64_t taken_ = 0;                // header and body bytes curl has handed over
  uint64_t takenAtNudge_ = ~uint64_t{0};
  size_t discarded_ = 0;

  const Body::Sink* sink_ = nullptr;  // set while copyTo() runs
  size_t received_ = 0;               // raw body bytes taken in sink mode
  std::optional<Error> sinkError_;
  std::optional<Error> readError_;
  std::unique_ptr<char[]> decoded_;   // one piece in sink mode: gathered, or decoded gzip
  size_t gathered_ = 0;               // bytes of the piece gathered so far (not gzip)

  bool gzip_ = false;
  bool zInit_ = false;
  bool sawInput_ = false;
  bool memberEnded_ = false;
  z_stream zs_{};
};

// The one client of the process: its handles keep the idle connections.
class Client {
 public:
  friend void testing::setProxyEnvironment(const proxy::Environment&);

  static Client& instance() {
    static Client client;
    return client;
  }

  Expected<Response> get(const std::string& url);

 private:
  Client() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    configureMulti();
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy_, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
    curl_easy_setopt(easy_, CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
    curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy_, CURLOPT_TCP_KEEPIDLE, 30L);
    curl_easy_setopt(easy_, CURLOPT_TCP_KEEPINTVL, 30L);
    curl_easy_setopt(easy_, CURLOPT_MAXAGE_CONN, 90L);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, "marivolta-setup/1.0");
    // gzip is asked for and decoded here, so that other codings reach the file untouched.
    curl_easy_setopt(easy_, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy_, CURLOPT_HTTP_TRANSFER_DECODING, 1L);
    headers_ = curl_slist_append(nullptr, "Accept-Encoding: gzip");
    headers_ = curl_slist_append(headers_, "Accept:");  // curl's own default, not ours
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    // The proxy's answer to CONNECT is seen through the debug hook only.
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy_, CURLOPT_DEBUGFUNCTION, &Transfer::onDebug);
    curl_easy_setopt(easy_, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy_, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(easy_, CURLOPT_SOCKS5_AUTH, static_cast<long>(CURLAUTH_BASIC));
    // The proxy is chosen here for every request; curl must not read the environment itself.
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, "");
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &Transfer::onOpenSocket);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, &transferSockets);
    curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETFUNCTION, &Transfer::onCloseSocket);
    curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETDATA, &transferSockets);
    applyTlsSettings(easy_);
  }

  ~Client() {
    curl_multi_cleanup(multi_);
    curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
  }

  void setProxyEnvironment(const proxy::Environment& env) {
    std::lock_guard<std::mutex> lock(mutex_);
    chooser_.emplace(env);
    // Idle connections were made under the old settings.
    curl_multi_cleanup(multi_);
    multi_ = curl_multi_init();
    configureMulti();
  }

  // The connection cache lives in the multi handle: 100 connections in all, 2 per host (an
  // older idle one is closed to make room).
  void configureMulti() {
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 100L);
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 2L);
  }

  // Called with mutex_ held.
  const proxy::Chooser& chooser() {
    if (!chooser_) chooser_.emplace(proxy::environmentFromProcess());
    return *chooser_;
  }

  // Sets the proxy for `target`; the cause when the request must not be sent. `tunnel` tells
  // whether the connection will go through CONNECT.
  std::optional<std::string> setProxy(const proxy::Target& target, bool& tunnel) {
    tunnel = false;
    auto choice = chooser().choose(target);
    if (!choice) return choice.error().text();
    if (!*choice) {
      curl_easy_setopt(easy_, CURLOPT_PROXY, "");
      return std::nullopt;
    }
    const proxy::Address& p = **choice;
    std::string scheme, port = p.port;
    if (p.scheme == "http") {
      scheme = "http";
      if (port.empty()) port = "80";
    } else if (p.scheme == "https") {
      scheme = "https";
      if (port.empty()) port = "443";
    } else if (p.scheme == "socks5") {
      scheme = "socks5h";  // names are resolved by the proxy
      if (port.empty()) port = "1080";
    } else {
      return "proxyconnect: unsupported proxy scheme \"" + p.scheme + "\"";
    }
    std::string host = p.host.find(':') != std::string::npos ? "[" + p.host + "]" : p.host;
    std::string address = scheme + "://" + host + ":" + port;
    curl_easy_setopt(easy_, CURLOPT_PROXY, address.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, p.hasUserinfo ? p.user.c_str() : nullptr);
    curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, p.hasUserinfo ? p.password.c_str() : nullptr);
    tunnel = scheme != "socks5h" && target.scheme == "https";
    return std::nullopt;
  }

  std::mutex mutex_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::optional<proxy::Chooser> chooser_;
};

Expected<Response> Client::get(const std::string& url) {
  Url current;
  if (CURLUcode rc = current.set(url); rc != CURLUE_OK) {
    return Error::failure("parse " + quote(url) + ": " + curl_url_strerror(rc));
  }
  std::string shown = url;  // the address named by an error
  std::string referer;
  auto transfer = std::make_unique<Transfer>(multi_, easy_, std::unique_lock<std::mutex>(mutex_));
  const TimeLimits tl = currentLimits();
  for (int request = 1;; ++request) {
    std::string scheme = lowerAscii(current.get(CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https") {
      return Error::failure(requestError(shown, "unsupported protocol scheme \"" + scheme + "\""));
    }
    std::string address = current.get(CURLUPART_URL);
    auto target = proxy::splitTarget(address);
    if (!target) return Error::failure(requestError(shown, "no host in request URL"));
    bool tunnel = false;
    if (auto refused = setProxy(*target, tunnel)) return Error::failure(requestError(shown, *refused));
    curl_easy_setopt(easy_, CURLOPT_URL, address.c_str());
    curl_easy_setopt(easy_, CURLOPT_REFERER, referer.empty() ? nullptr : referer.c_str());
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>((tl.connect + tl.proxyConnect + tl.tlsHandshake + milliseconds(1000)).count()));

    transfer->start(tunnel);
    if (auto cause = transfer->waitForHeader()) return Error::failure(requestError(shown, *cause));

    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    const bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    if (redirect && transfer->location()) {
      const std::string& location = *transfer->location();
      if (request == maxRequests) {
        transfer->finish();
        return Error::failure(requestError(location, "stopped after 10 redirects"));
      }
      Url next(current);
      if (CURLUcode rc = next.set(location); rc != CURLUE_OK) {
        transfer->finish();
        return Error::failure(requestError(shown, "failed to parse Location header " + quote(location) + ": " +
                                                      curl_url_strerror(rc)));
      }
      std::string nextScheme = lowerAscii(next.get(CURLUPART_SCHEME));
      Url ref(current);
      ref.clear(CURLUPART_USER);
      ref.clear(CURLUPART_PASSWORD);
      ref.clear(CURLUPART_FRAGMENT);
      referer = (scheme == "https" && nextScheme == "http") ? std::string() : ref.get(CURLUPART_URL);
      transfer->skipBody();
      current.set(next.get(CURLUPART_URL));
      shown = current.get(CURLUPART_URL);
      continue;
    }

    Response response;
    response.code = static_cast<int>(code);
    long version = 0;
    curl_easy_getinfo(easy_, CURLINFO_HTTP_VERSION, &version);
    if (version == CURL_HTTP_VERSION_2_0 || version == CURL_HTTP_VERSION_3) {
      std::string codeText = std::to_string(code);
      auto status = http2Status(std::string_view(codeText));
      if (!status) return Error::failure(requestError(shown, status.error().text()));
      response.statusText = status->text;
    } else {
      auto status = parseStatusLine(transfer->statusLine());
      if (!status) return Error::failure(requestError(shown, status.error().text()));
      response.statusText = status->text;
    }
    curl_off_t length = -1;
    if (transfer->contentEncoding() && iequals(*transfer->contentEncoding(), "gzip"))
      transfer->useGzip();
    else if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      response.length = static_cast<uint64_t>(length);
    response.body = Body(std::move(transfer));
    return response;
  }
}

Body::Body() = default;
Body::Body(std::unique_ptr<Transfer> t) : transfer_(std::move(t)) {}
Body::Body(Body&&) noexcept = default;
Body& Body::operator=(Body&&) noexcept = default;
Body::~Body() = default;

Error Body::copyTo(const Sink& sink) {
  if (!transfer_) return {};
  Error err = transfer_->copyTo(sink);
  transfer_.reset();
  return err;
}

void Body::close() { transfer_.reset(); }

Expected<Response> get(const std::string& url) { return Client::instance().get(url); }

void testing::setProxyEnvironment(const proxy::Environment& env) { Client::instance().setProxyEnvironment(env); }

}  // namespace http
