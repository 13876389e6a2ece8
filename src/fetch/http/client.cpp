#include "fetch/http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>

#include "base/text.h"
#include "fetch/http/client_test_hooks.h"
#include "fetch/http/curl_handles.h"
#include "fetch/http/curl_memory.h"
#include "fetch/http/failure_text.h"
#include "fetch/http/request_address.h"
#include "fetch/http/response_rule.h"
#include "fetch/http/socket_native.h"
#include "fetch/http/status_text.h"
#include "fetch/http/tls.h"
#include "fetch/http/transfer.h"

namespace fetch::http {
namespace {

std::mutex limitsMutex;
TimeLimits limits;

TimeLimits currentLimits() {
  std::lock_guard<std::mutex> lock(limitsMutex);
  return limits;
}

bool isGzip(const std::optional<std::string>& coding) { return coding && base::text::toLower(*coding) == "gzip"; }

// An address as curl parses and resolves it. Memory that runs out inside curl is std::bad_alloc.
class Url {
 public:
  Url() : h_(checked(curl_url())) {}
  Url(const Url& other) : h_(checked(curl_url_dup(other.h_.get()))) {}
  Url& operator=(const Url&) = delete;

  /// `address` must be in its wire form already (percentEncodeUnsafeBytes): curl's own
  /// encoding is not ours. `flags` beside the scheme rule.
  CURLUcode set(const std::string& address, unsigned int flags = 0) {
    return checked(curl_url_set(h_.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME | flags));
  }
  void clear(CURLUPart part) { checked(curl_url_set(h_.get(), part, nullptr, 0)); }
  std::string get(CURLUPart part, unsigned int flags = 0) const { return find(part, flags).value_or(""); }
  /// Nothing when the address has no such part.
  std::optional<std::string> find(CURLUPart part, unsigned int flags = 0) const {
    char* p = nullptr;
    const CURLUcode rc = curl_url_get(h_.get(), part, &p, flags);
    // Owned before anything that may throw, so that it is freed on every way out.
    const CurlText text(p);
    if (checked(rc) != CURLUE_OK || !text) return std::nullopt;
    return std::string(text.get());
  }

 private:
  static CURLU* checked(CURLU* h) {
    if (!h) throw std::bad_alloc();
    return h;
  }
  // curl turns some failures to allocate into others (a relative reference resolved against
  // an address that it could not copy reads as having no scheme).
  static CURLUcode checked(CURLUcode rc) {
    if (rc == CURLUE_OUT_OF_MEMORY) throw std::bad_alloc();
    if (rc != CURLUE_OK) curl_memory::throwIfRanOut();
    return rc;
  }
  CurlUrl h_;
};

// The request target of `address`, as it was given: curl's own drops an empty query ("/x?").
// Through a proxy without a tunnel the target is the whole address, without user information
// and fragment.
std::string requestTarget(const Url& address, bool absolute) {
  if (absolute) {
    Url target(address);
    target.clear(CURLUPART_USER);
    target.clear(CURLUPART_PASSWORD);
    target.clear(CURLUPART_FRAGMENT);
    return target.get(CURLUPART_URL, CURLU_GET_EMPTY | CURLU_NO_DEFAULT_PORT);
  }
  std::string target = address.get(CURLUPART_PATH);
  if (auto query = address.find(CURLUPART_QUERY, CURLU_GET_EMPTY)) target += "?" + *query;
  return target;
}

}  // namespace

void test_hooks::setTimeLimits(const TimeLimits& l) {
  std::lock_guard<std::mutex> lock(limitsMutex);
  limits = l;
}

// The one client of the process: its handles keep the idle connections.
class Client {
 public:
  friend void test_hooks::setProxyEnvironment(const proxy::Environment&);

  static Client& instance() {
    static Client client;
    return client;
  }

  base::Expected<Response> get(const std::string& url);
  std::vector<std::pair<int, long>> tlsOptionsSet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tlsOptionsSet_;
  }
  std::vector<KeepAlive> keepAliveOfLastSockets() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<KeepAlive> out;
    for (curl_socket_t fd : sockets_.open()) out.push_back(native::keepAliveOf(fd));
    return out;
  }

 private:
  Client() {
    curl_memory::initialise();
    multi_.reset(curl_multi_init());
    easy_.reset(curl_easy_init());
    if (!multi_.get() || !easy_.get()) throw std::bad_alloc();
    configureMulti();
    CURL* easy = easy_.get();
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // The address goes out as given: no dot segments taken out of its path.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    // A response without a status line is no response (libcurl_audit.md lists every such pin).
    curl_easy_setopt(easy, CURLOPT_HTTP09_ALLOWED, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, 30L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, 30L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "marivolta-setup/1.0");
    // curl reads at most one piece at a time, so that its pieces reach the sink whole.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(pieceSize));
    // gzip is asked for and decoded here, so that other codings reach the file untouched.
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_TRANSFER_DECODING, 1L);
    // "Accept:" takes out curl's own default, which is not ours; "Proxy-Connection:" the line
    // curl adds to a request that goes through a proxy without CONNECT.
    for (const char* line : {"Accept-Encoding: gzip", "Accept:", "Proxy-Connection:"}) {
      curl_slist* list = curl_slist_append(headers_.get(), line);
      if (!list) throw std::bad_alloc();
      headers_.release();  // the same list, one line longer
      headers_.reset(list);
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get());
    // The proxy's answer to CONNECT reaches the header hook, which refuses any but a 200
    // before curl uses the tunnel (Transfer::takeTunnelHeader); the request going out is seen
    // through the debug hook (Transfer::onDebug).
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 0L);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(easy, CURLOPT_SOCKS5_AUTH, static_cast<long>(CURLAUTH_BASIC));
    // The proxy is chosen here for every request; curl must not read the environment itself.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    sockets_.watch(easy);
    applyTlsTrust(easy);
    applyTlsSettings(easy, tlsSettings());
    // An option whose copy found no memory is left unset.
    curl_memory::throwIfRanOut();
  }

  // The checks and versions of every TLS connection, the server's and an https proxy's; set
  // last, so that nothing set before weakens them.
  void applyTlsSettings(CURL* easy, const TlsSettings& s) {
    const auto set = [&](CURLoption o, long value) {
      if (curl_easy_setopt(easy, o, value) == CURLE_OK) tlsOptionsSet_.emplace_back(o, value);
    };
    const auto version = [](TlsVersion v, bool max) -> long {
      switch (v) {
        case TlsVersion::tls1_2:
          return max ? CURL_SSLVERSION_MAX_TLSv1_2 : CURL_SSLVERSION_TLSv1_2;
        case TlsVersion::tls1_3:
          return max ? CURL_SSLVERSION_MAX_TLSv1_3 : CURL_SSLVERSION_TLSv1_3;
        case TlsVersion::systemHighest:
          break;
      }
      return max ? CURL_SSLVERSION_MAX_DEFAULT : CURL_SSLVERSION_DEFAULT;
    };
    const long versions = version(s.minVersion, false) | version(s.maxVersion, true);
    for (CURLoption o : {CURLOPT_SSLVERSION, CURLOPT_PROXY_SSLVERSION}) set(o, versions);
    for (CURLoption o : {CURLOPT_SSL_VERIFYPEER, CURLOPT_PROXY_SSL_VERIFYPEER}) set(o, s.verifyPeer ? 1L : 0L);
    for (CURLoption o : {CURLOPT_SSL_VERIFYHOST, CURLOPT_PROXY_SSL_VERIFYHOST}) set(o, s.verifyHost ? 2L : 0L);
  }

  void setProxyEnvironment(const proxy::Environment& env) {
    std::lock_guard<std::mutex> lock(mutex_);
    chooser_.emplace(env);
    // Idle connections were made under the old settings.
    CURLM* multi = curl_multi_init();
    if (!multi) throw std::bad_alloc();
    multi_.reset(multi);
    configureMulti();
  }

  // The connection cache lives in the multi handle: 100 connections in all, 2 per host (an
  // older idle one is closed to make room).
  void configureMulti() {
    curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, 100L);
    curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS, 2L);
  }

  // Called with mutex_ held.
  const proxy::Chooser& chooser() {
    if (!chooser_) chooser_.emplace(proxy::environmentFromProcess());
    return *chooser_;
  }

  // Sets the proxy for a request to `origin` on the handle; fails with the cause when the
  // request must not be sent.
  base::Expected<Route> setProxy(const proxy::Origin& origin) {
    auto choice = chooser().choose(origin);
    if (!choice) return choice.error();
    if (!*choice) {
      curl_easy_setopt(easy_.get(), CURLOPT_PROXY, "");
      return Route{};
    }
    const proxy::Address& p = **choice;
    const proxy::Endpoint endpoint = proxy::endpointOf(p);
    curl_easy_setopt(easy_.get(), CURLOPT_PROXY, endpoint.url.c_str());
    curl_easy_setopt(easy_.get(), CURLOPT_PROXYUSERNAME, p.hasUserinfo ? p.user.c_str() : nullptr);
    curl_easy_setopt(easy_.get(), CURLOPT_PROXYPASSWORD, p.hasUserinfo ? p.password.c_str() : nullptr);
    Route route;
    route.viaProxy = true;
    route.tunnel = !endpoint.socks && origin.scheme == "https";
    route.proxyTls = endpoint.url.rfind("https://", 0) == 0;
    route.socks = endpoint.socks;
    return route;
  }

  std::mutex mutex_;
  std::vector<std::pair<int, long>> tlsOptionsSet_;  // as libcurl accepted them
  std::optional<proxy::Chooser> chooser_;
  // Declared before the handles so that they are destroyed after them: closing the handles
  // closes the idle connections through the socket hooks, and the easy handle points to the
  // header list. The easy handle is closed before the multi handle that held it.
  SocketList sockets_;
  CurlList headers_;
  CurlMulti multi_;
  CurlEasy easy_;
};

base::Expected<Response> Client::get(const std::string& url) {
  curl_memory::clearNote();
  // What cannot go on the wire as it is goes percent-encoded, in our form, not curl's.
  const std::string wire = percentEncodeUnsafeBytes(url);
  Url current;
  if (CURLUcode rc = current.set(wire); rc != CURLUE_OK)
    return base::Error::failure(parseError(url, curl_url_strerror(rc)));
  if (!namesHost(url)) return base::Error::failure(parseError(url, curl_url_strerror(CURLUE_NO_HOST)));
  // The first request goes out to the address as given (its unsafe bytes encoded) whenever
  // curl takes it so: dot segments kept, and an empty query too, which curl's own request
  // target drops.
  Url asGiven;
  const bool sendAsGiven = asGiven.set(wire, CURLU_PATH_AS_IS) == CURLUE_OK;
  std::string shown = url;  // the address named by an error
  std::string referer;
  auto transfer =
      std::make_unique<Transfer>(multi_.get(), easy_.get(), sockets_, std::unique_lock<std::mutex>(mutex_));
  const TimeLimits tl = currentLimits();
  for (int request = 1;; ++request) {
    curl_memory::clearNote();
    const std::string scheme = base::text::toLower(current.get(CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https") {
      return base::Error::failure(requestError(shown, "unsupported protocol scheme \"" + scheme + "\""));
    }
    const std::string address = request == 1 && sendAsGiven ? wire : current.get(CURLUPART_URL);
    auto origin = proxy::originOf(address);
    if (!origin) return base::Error::failure(requestError(shown, "no host in request URL"));
    auto route = setProxy(*origin);
    if (!route) return base::Error::failure(requestError(shown, route.error().text()));
    curl_easy_setopt(easy_.get(), CURLOPT_URL, address.c_str());
    const std::string target = request == 1 && sendAsGiven
                                   ? requestTarget(asGiven, route->viaProxy && !route->tunnel && !route->socks)
                                   : "";
    curl_easy_setopt(easy_.get(), CURLOPT_REQUEST_TARGET, target.empty() ? nullptr : target.c_str());
    curl_easy_setopt(easy_.get(), CURLOPT_REFERER, referer.empty() ? nullptr : referer.c_str());
    curl_easy_setopt(easy_.get(), CURLOPT_MAXAGE_CONN, static_cast<long>(tl.idle.count()));
    // curl's connect limit covers the whole way to a usable connection: connecting, the
    // proxy's response to CONNECT and the TLS handshake. Each of those phases has its own limit
    // and text (Transfer::waitForHeader); curl's is their sum and a second more, so that one of
    // ours always ends a slow phase first and curl's only backs them up.
    curl_easy_setopt(
        easy_.get(), CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>((tl.connect + tl.proxyConnect + tl.tlsHandshake + std::chrono::seconds(1)).count()));
    // An option whose copy found no memory is left unset: the request would go out without it.
    curl_memory::throwIfRanOut();

    transfer->start(*route, tl);
    base::Error cause = transfer->waitForHeader();
    if (cause && transfer->lostOnReusedConnection()) {
      // Dropped by the server on a connection that had served before, with no byte of an
      // answer, or held there by a server that allows no stream: sent once more, on a new
      // connection, where a failure is final.
      curl_easy_setopt(easy_.get(), CURLOPT_FRESH_CONNECT, 1L);
      transfer->start(*route, tl);
      cause = transfer->waitForHeader();
      curl_easy_setopt(easy_.get(), CURLOPT_FRESH_CONNECT, 0L);
    }
    if (cause) return base::Error::failure(requestError(shown, cause.text()));

    const int code = transfer->code();
    switch (judgeResponse(code, transfer->location(), request)) {
      case Verdict::tooManyRedirects:
        // The address shown is the Location as it was received.
        return base::Error::failure(requestError(*transfer->location(), redirectLimitCause()));
      case Verdict::follow: {
        const std::string& location = *transfer->location();
        Url next(current);
        if (CURLUcode rc = next.set(percentEncodeUnsafeBytes(location)); rc != CURLUE_OK) {
          return base::Error::failure(requestError(shown, badLocationCause(location, curl_url_strerror(rc))));
        }
        const std::string nextScheme = base::text::toLower(next.get(CURLUPART_SCHEME));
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
      case Verdict::deliver:
        break;
    }

    Response response;
    response.code = code;
    auto status =
        transfer->overHttp2() ? http2Status(std::to_string(code)) : parseStatusLine(transfer->statusLine());
    if (!status) return base::Error::failure(requestError(shown, status.error().text()));
    response.statusText = status->text;
    const bool gzip = isGzip(transfer->contentEncoding());
    curl_off_t length = -1;
    if (!gzip && curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0)
      response.length = static_cast<uint64_t>(length);
    response.body = Body(std::move(transfer), gzip);
    return response;
  }
}

Body::Body() = default;
Body::Body(std::unique_ptr<Transfer> t, bool gzip) : transfer_(std::move(t)), gzip_(gzip) {}
Body::Body(Body&&) noexcept = default;
Body& Body::operator=(Body&&) noexcept = default;
Body::~Body() = default;

base::Error Body::copyTo(const Sink& sink) {
  if (!transfer_) return {};
  base::Error err = transfer_->copyTo(sink, gzip_);
  transfer_.reset();
  return err;
}

base::Expected<Response> get(const std::string& url) { return Client::instance().get(url); }

void test_hooks::setProxyEnvironment(const proxy::Environment& env) {
  Client::instance().setProxyEnvironment(env);
}

std::vector<std::pair<int, long>> test_hooks::tlsOptionsSet() { return Client::instance().tlsOptionsSet(); }

std::vector<KeepAlive> test_hooks::keepAliveOfLastSockets() { return Client::instance().keepAliveOfLastSockets(); }

}  // namespace fetch::http
