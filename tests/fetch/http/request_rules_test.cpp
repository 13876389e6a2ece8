// The client's decisions, each a pure function checked from a table: the texts of a failed
// request, what to do with a response, the proxy's response to CONNECT, the limits of each phase
// of a request's way out, how a proxy is reached, the pieces a body is handed on in, whether a
// body's length is certain and whether an address names a host.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "fetch/http/body_decoder.h"
#include "fetch/http/failure_text.h"
#include "fetch/http/framing_rule.h"
#include "fetch/http/phase_limits.h"
#include "fetch/http/proxy.h"
#include "fetch/http/request_address.h"
#include "fetch/http/response_rule.h"
#include "fetch/http/tunnel_response.h"

namespace {

namespace proxy = fetch::http::proxy;

using std::chrono::milliseconds;

TEST(RequestError, QuotesTheAddressAndHidesItsPassword) {
  struct Case {
    const char* address;
    const char* shown;  // between the quotes
  } cases[] = {
      {"https://host/x", "https://host/x"},
      {"https://user:secret@host/x", "https://user:***@host/x"},
      {"HTTPS://user:secret@host:8443", "HTTPS://user:***@host:8443"},
      {"//user:pw@host/x", "//user:***@host/x"},  // a protocol-relative Location
      {"//user:pw@host", "//user:***@host"},
      {"https://user:@host/", "https://user:***@host/"},
      {"https://user:a:b@host/", "https://user:***@host/"},
      {"https://user:p@ss@host/", "https://user:***@host/"},  // the last "@" ends the user information
      {"https://user@host/x", "https://user@host/x"},
      {"https://host/p@x:y", "https://host/p@x:y"},  // "@" in the path
      {"https://host?q=a:b@c", "https://host?q=a:b@c"},
      {"/next?to=https://u:p@h/", "/next?to=https://u:p@h/"},  // a relative address has no authority
      {"../redirect/0", "../redirect/0"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"x\ny\r\tz\x01\x7f", "x\\ny\\r\\tz\\x01\\x7f"},
      {"https://h/\xc3\xa9", "https://h/\xc3\xa9"},
      {"https://h/\xc2\x9b[2J", "https://h/\\u009b[2J"},  // a C1 control, as a terminal would obey it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fetch::http::requestError(c.address, "cause"), std::string("Get \"") + c.shown + "\": cause")
        << c.address;
  }
  // The other texts that show an address hide its password too.
  EXPECT_EQ(fetch::http::parseError("https://u:pw@exa mple/", "bad"), "parse \"https://u:***@exa mple/\": bad");
  EXPECT_EQ(fetch::http::badLocationCause("//u:pw@h\n", "bad"),
            "failed to parse Location header \"//u:***@h\\n\": bad");
}

TEST(ResponseRule, OnlyRedirectsWithALocationAreFollowed) {
  using fetch::http::Verdict;
  const std::optional<std::string> none, empty = "", somewhere = "/x";
  struct Case {
    int code;
    std::optional<std::string> location;
    int request;
    Verdict verdict;
  } cases[] = {
      {200, none, 1, Verdict::deliver},
      {200, somewhere, 1, Verdict::deliver},
      {404, somewhere, 1, Verdict::deliver},
      {301, somewhere, 1, Verdict::follow},
      {302, somewhere, 1, Verdict::follow},
      {303, somewhere, 9, Verdict::follow},
      {307, somewhere, 1, Verdict::follow},
      {308, somewhere, 1, Verdict::follow},
      {302, none, 1, Verdict::deliver},   // no Location
      {302, empty, 1, Verdict::deliver},  // an empty one
      {301, empty, 10, Verdict::deliver},
      {300, somewhere, 1, Verdict::deliver},  // other 3xx codes
      {304, somewhere, 1, Verdict::deliver},
      {305, somewhere, 1, Verdict::deliver},
      {306, somewhere, 1, Verdict::deliver},
      {302, somewhere, 10, Verdict::tooManyRedirects},  // the response to the 10th request
      {308, somewhere, 10, Verdict::tooManyRedirects},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fetch::http::judgeResponse(c.code, c.location, c.request), c.verdict)
        << c.code << " " << c.location.value_or("(none)") << " request " << c.request;
  }
}

TEST(ResponseRule, OnlyA101IsAFinalInterimCode) {
  struct Case {
    int code;
    bool interim;
  } cases[] = {{100, true},  {101, false}, {102, true},  {103, true},  {199, true},
               {200, false}, {204, false}, {302, false}, {404, false}, {99, false}};
  for (const Case& c : cases) EXPECT_EQ(fetch::http::isInterim(c.code), c.interim) << c.code;
}

TEST(TunnelResponse, OnlyTwoHundredOpensTheTunnel) {
  struct Case {
    const char* statusLine;
    const char* cause;  // nullptr: the tunnel opens
  } cases[] = {
      {"HTTP/1.1 200 Connection established", nullptr},
      {"HTTP/1.0 200", nullptr},
      {"HTTP/1.1 201 Created", "Created"},
      {"HTTP/1.1 204 No Content", "No Content"},
      {"HTTP/1.1 299", "unknown status code"},
      {"HTTP/1.1 299 ", "unknown status code"},
      {"HTTP/1.1 403 Go Away", "Go Away"},
      {"HTTP/1.1 407 Proxy Authentication Required", "Proxy Authentication Required"},
      {"HTTP/1.1 502  Two  blanks", " Two  blanks"},
      {"HTTP/1.1 403", "unknown status code"},
      {"", "unknown status code"},
      {"SSH-2.0-OpenSSH", "unknown status code"},
  };
  for (const Case& c : cases) {
    const base::Error refused = fetch::http::refusedTunnelCause(c.statusLine);
    EXPECT_EQ(refused.failed(), c.cause != nullptr) << c.statusLine;
    EXPECT_EQ(refused.text(), c.cause ? c.cause : "") << c.statusLine;
  }
}

TEST(PhaseLimits, EachPhaseOfTheWayOutHasItsLimit) {
  using fetch::http::Phase;
  struct PhaseCase {
    fetch::http::Progress progress;  // requestSent, tcpConnected, tunnel, tunnelResponded
    Phase phase;
  } phases[] = {
      {{false, false, false, false}, Phase::connecting},  // name lookup and TCP connect
      {{false, false, true, false}, Phase::connecting},       {{false, true, true, false}, Phase::awaitingTunnel},
      {{false, true, true, true}, Phase::tlsHandshake},       {{false, true, false, false}, Phase::tlsHandshake},
      {{true, false, false, false}, Phase::awaitingResponse},  // a reused connection
      {{true, true, true, true}, Phase::awaitingResponse},
  };
  for (const auto& c : phases) {
    const auto& p = c.progress;
    EXPECT_EQ(fetch::http::phaseOf(p), c.phase)
        << p.requestSent << p.tcpConnected << p.tunnel << p.tunnelResponded;
  }

  const fetch::http::TimeLimits installer;  // the limits the installer runs with
  fetch::http::TimeLimits lowered;
  lowered.connect = milliseconds(300);
  lowered.proxyConnect = milliseconds(1500);
  struct LimitCase {
    Phase phase;
    bool viaProxy;
    const fetch::http::TimeLimits& limits;
    std::optional<milliseconds> limit;
    const char* cause;
  } limits[] = {
      {Phase::connecting, false, installer, milliseconds(30'000), "connect: timed out after 30 s"},
      {Phase::connecting, true, installer, milliseconds(30'000), "proxyconnect: connect: timed out after 30 s"},
      {Phase::awaitingTunnel, true, installer, milliseconds(60'000),
       "proxyconnect: no answer to CONNECT within 60 s"},
      {Phase::tlsHandshake, false, installer, milliseconds(10'000), "TLS handshake timed out after 10 s"},
      {Phase::tlsHandshake, true, installer, milliseconds(10'000), "TLS handshake timed out after 10 s"},
      {Phase::awaitingResponse, false, installer, std::nullopt, ""},
      {Phase::awaitingResponse, true, installer, std::nullopt, ""},
      {Phase::connecting, false, lowered, milliseconds(300), "connect: timed out after 300 ms"},
      {Phase::awaitingTunnel, true, lowered, milliseconds(1500),
       "proxyconnect: no answer to CONNECT within 1500 ms"},
  };
  for (const auto& c : limits) {
    SCOPED_TRACE(c.cause);
    const fetch::http::PhaseLimit got = fetch::http::phaseLimit(c.phase, c.viaProxy, c.limits);
    EXPECT_EQ(got.limit, c.limit);
    EXPECT_EQ(got.cause, c.cause);
  }
}

TEST(PhaseLimits, ProxiesOwnPhasesAndTheSilenceRule) {
  using fetch::http::Phase;
  auto progress = [](bool tcpConnected, bool proxyTls, bool connectSent, bool socks, bool socksDone) {
    fetch::http::Progress p;
    p.tcpConnected = tcpConnected;
    p.tunnel = proxyTls || !socks;
    p.proxyTls = proxyTls;
    p.connectSent = connectSent;
    p.socks = socks;
    p.socksDone = socksDone;
    return p;
  };
  struct PhaseCase {
    const char* what;
    fetch::http::Progress progress;
    Phase phase;
  } phases[] = {
      {"https proxy, connecting", progress(false, true, false, false, false), Phase::connecting},
      {"https proxy, its handshake", progress(true, true, false, false, false), Phase::proxyTlsHandshake},
      {"https proxy, CONNECT out", progress(true, true, true, false, false), Phase::awaitingTunnel},
      {"http proxy, CONNECT not out yet", progress(true, false, false, false, false), Phase::awaitingTunnel},
      {"SOCKS5, connecting", progress(false, false, false, true, false), Phase::connecting},
      {"SOCKS5, negotiating", progress(true, false, false, true, false), Phase::connecting},
      {"SOCKS5 granted, the server's handshake", progress(true, false, false, true, true), Phase::tlsHandshake},
  };
  for (const auto& c : phases) EXPECT_EQ(fetch::http::phaseOf(c.progress), c.phase) << c.what;

  const fetch::http::TimeLimits installer;
  fetch::http::TimeLimits lowered;
  lowered.tlsHandshake = milliseconds(250);
  lowered.stall = milliseconds(300);
  struct LimitCase {
    fetch::http::PhaseLimit got;
    std::optional<milliseconds> limit;
    const char* cause;
  } limits[] = {
      {fetch::http::phaseLimit(Phase::proxyTlsHandshake, true, installer), milliseconds(10'000),
       "proxyconnect: TLS handshake timed out after 10 s"},
      {fetch::http::phaseLimit(Phase::proxyTlsHandshake, true, lowered), milliseconds(250),
       "proxyconnect: TLS handshake timed out after 250 ms"},
      {fetch::http::silenceLimit(installer), milliseconds(120'000), "stalled: no data received for 120 s"},
      {fetch::http::silenceLimit(lowered), milliseconds(300), "stalled: no data received for 300 ms"},
  };
  for (const auto& c : limits) {
    SCOPED_TRACE(c.cause);
    EXPECT_EQ(c.got.limit, c.limit);
    EXPECT_EQ(c.got.cause, c.cause);
  }
}

TEST(FramingRule, OnlyACertainLengthIsTaken) {
  using Lines = std::vector<std::string>;
  struct Case {
    Lines lengths, codings;
    const char* fault;  // nullptr: the framing is certain
  } cases[] = {
      {{}, {}, nullptr},
      {{"4"}, {}, nullptr},
      {{" 4 "}, {}, nullptr},
      {{"4", "4"}, {}, nullptr},
      {{"4, 4"}, {}, nullptr},
      {{"4,4", "004"}, {}, nullptr},  // the same number
      {{"0"}, {}, nullptr},
      {{"18446744073709551615"}, {}, nullptr},
      {{"10", "4"}, {}, "conflicting Content-Length \"10\" and \"4\""},
      {{"4, 10"}, {}, "conflicting Content-Length \"4\" and \"10\""},
      {{"4", "4, 5"}, {}, "conflicting Content-Length \"4\" and \"5\""},
      {{"+4"}, {}, "invalid Content-Length \"+4\""},
      {{"-1"}, {}, "invalid Content-Length \"-1\""},
      {{""}, {}, "invalid Content-Length \"\""},
      {{"4,"}, {}, "invalid Content-Length \"4,\""},
      {{"4 4"}, {}, "invalid Content-Length \"4 4\""},
      {{"0x10"}, {}, "invalid Content-Length \"0x10\""},
      {{"18446744073709551616"}, {}, "invalid Content-Length \"18446744073709551616\""},
      {{}, {"chunked"}, nullptr},
      {{}, {"CHUNKED"}, nullptr},
      {{"10", "4"}, {"chunked"}, nullptr},  // the chunks say where the body ends
      {{}, {"gzip, chunked"}, "unsupported Transfer-Encoding \"gzip, chunked\""},
      {{}, {"gzip", "chunked"}, "unsupported Transfer-Encoding \"gzip, chunked\""},
      {{}, {"chunked, chunked"}, "unsupported Transfer-Encoding \"chunked, chunked\""},
      {{}, {"identity"}, "unsupported Transfer-Encoding \"identity\""},
      {{}, {"gzip"}, "unsupported Transfer-Encoding \"gzip\""},
      {{}, {""}, "unsupported Transfer-Encoding \"\""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& l : c.lengths) shown += "[CL " + l + "]";
    for (const auto& t : c.codings) shown += "[TE " + t + "]";
    const base::Error fault = fetch::http::framingFault(c.lengths, c.codings);
    EXPECT_EQ(fault.failed(), c.fault != nullptr) << shown;
    EXPECT_EQ(fault.text(), c.fault ? c.fault : "") << shown;
  }
}

TEST(RequestAddress, AnAddressMustNameAHost) {
  struct Case {
    const char* address;
    bool host;
  } cases[] = {
      {"https://host/x", true},
      {"https://host", true},
      {"https://u:p@host:8443/x", true},
      {"https://[::1]:8443/x", true},
      {"HTTPS://h?q", true},
      {"https:///x", false},
      {"https://", false},
      {"https://:443/x", false},
      {"https://user@/x", false},
      {"https://user@:1/x", false},
      {"https://[]/x", false},
      {"https:x", false},
      {"https:/x", false},
      {"/x://y", false},
      {"://host/x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(fetch::http::namesHost(c.address), c.host) << c.address;
}

// What cannot go on the wire as it is goes percent-encoded in upper-case hex, a blank as
// "%20" wherever it stands; the authority and what may go as it is are left alone.
TEST(RequestAddress, UnsafeBytesArePercentEncodedInUpperCase) {
  struct Case {
    const char* reference;
    const char* wire;
  } cases[] = {
      {"https://h/x?a b", "https://h/x?a%20b"},
      {"https://h/a b/c?d e#f g", "https://h/a%20b/c?d%20e#f%20g"},
      {"https://h/\xc3\xa9", "https://h/%C3%A9"},
      {"https://h/x?q=\x7f\x01\t", "https://h/x?q=%7F%01%09"},
      {"https://h/a%2fb+c?d+e%20", "https://h/a%2fb+c?d+e%20"},
      {"https://u s@h:1?a b", "https://u s@h:1?a%20b"},
      {"HTTP://h", "HTTP://h"},
      {"../x y/\xff", "../x%20y/%FF"},
      {"/a b", "/a%20b"},
      {"//h b/p q", "//h b/p%20q"},
      {"?q r", "?q%20r"},
      {"x:y z", "x:y%20z"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fetch::http::percentEncodeUnsafeBytes(c.reference), c.wire) << c.reference;
}

TEST(ProxyEndpoint, EveryChosenProxyIsReachedAsHttpHttpsOrSocks) {
  struct Case {
    const char* value;
    const char* url;
    bool socks;
  } cases[] = {
      {"http://p:3128", "http://p:3128", false},
      {"p:3128", "http://p:3128", false},
      {"http://p", "http://p:80", false},
      {"https://p", "https://p:443", false},
      {"socks5://p", "socks5h://p:1080", true},
      {"socks5://u:pw@p:9", "socks5h://p:9", true},
      {"[::1]:3128", "http://[::1]:3128", false},
      // Schemes that are none of the three: the value read with "http://" in front does not
      // parse, so the first reading stays, and names an http proxy.
      {"socks5h://p:1080", "http://p:1080", false},
      {"socks4://p:1080", "http://p:1080", false},
      {"foo://host", "http://host:80", false},
  };
  for (const Case& c : cases) {
    auto address = proxy::parseProxyValue(c.value);
    ASSERT_TRUE(address) << c.value;
    const proxy::Endpoint e = proxy::endpointOf(*address);
    EXPECT_EQ(e.url, c.url) << c.value;
    EXPECT_EQ(e.socks, c.socks) << c.value;
  }
}

// gzip members of `text`, as a server would send them.
std::string gzipOf(const std::string& text) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, static_cast<uLong>(text.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Bytes that compress badly, so that the gzip data spans many pieces.
std::string noise(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

struct Copied {
  std::string bytes;
  size_t largestPiece = 0;
  size_t pieces = 0;
  std::string error;  // "" for none
};

// Feeds `raw` to a decoder in pieces of `step` bytes, as curl would hand them over.
Copied copyThrough(const std::string& raw, bool gzip, size_t step, size_t failAfter = std::string::npos) {
  Copied c;
  fetch::http::Sink sink = [&](const char* data, size_t size) -> base::Error {
    c.largestPiece = std::max(c.largestPiece, size);
    ++c.pieces;
    if (c.bytes.size() + size > failAfter) return base::Error::failure("write out: No space left on device");
    c.bytes.append(data, size);
    return {};
  };
  fetch::http::BodyDecoder decoder(sink, gzip);
  bool going = true;
  for (size_t i = 0; going && i < raw.size(); i += step)
    going = decoder.take(raw.data() + i, std::min(step, raw.size() - i));
  decoder.flush();
  if (base::Error f = decoder.failure(going)) c.error = f.text();
  return c;
}

TEST(BodyDecoder, HandsOnPiecesOfAtMost32KiB) {
  const std::string text = noise(300000);
  const std::string gz = gzipOf(text);
  std::string badCrc = gz;
  badCrc[badCrc.size() - 8] ^= 0x55;
  std::string badLength = gz;
  badLength[badLength.size() - 1] ^= 0x01;
  struct Case {
    const char* what;
    std::string raw;
    bool gzip;
    size_t step;
    std::string content;  // what reaches the sink
    bool prefixOnly;      // only the beginning of `content` arrives, at least `minimum` bytes
    size_t minimum;
    std::string error;
  } cases[] = {
      {"plain, small steps", text, false, 1000, text, false, 0, ""},
      {"plain, curl's steps", text, false, 16384, text, false, 0, ""},
      {"plain, steps above a piece", text, false, 100000, text, false, 0, ""},
      {"plain, empty", "", false, 1, "", false, 0, ""},
      {"gzip", gz, true, 16384, text, false, 0, ""},
      {"gzip, byte by byte", gzipOf("hello"), true, 1, "hello", false, 0, ""},
      {"two gzip members", gzipOf("one ") + gzipOf("two"), true, 7, "one two", false, 0, ""},
      {"gzip of nothing", gzipOf(""), true, 5, "", false, 0, ""},
      {"gzip, empty body", "", true, 1, "", false, 0, ""},  // no member at all: nothing was cut short
      // The whole content decodes before the trailer fails its check: all of it goes on.
      {"gzip with a bad checksum", badCrc, true, 16384, text, false, 0, "gzip: incorrect data check"},
      {"gzip with a bad checksum, one step", badCrc, true, badCrc.size(), text, false, 0,
       "gzip: incorrect data check"},
      {"gzip with a bad length", badLength, true, 4096, text, false, 0, "gzip: incorrect length check"},
      {"gzip cut short", gz.substr(0, gz.size() / 2), true, 16384, text, true, 32768, "unexpected EOF"},
      {"not gzip at all", "plain words", true, 100, "", false, 0, "gzip: incorrect header check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Copied got = copyThrough(c.raw, c.gzip, c.step);
    EXPECT_LE(got.largestPiece, 32768u);
    if (c.prefixOnly) {
      EXPECT_GE(got.bytes.size(), c.minimum);
      EXPECT_TRUE(got.bytes == c.content.substr(0, got.bytes.size()));
      EXPECT_EQ(got.error.rfind(c.error, 0), 0u) << got.error;
    } else {
      EXPECT_EQ(got.bytes.size(), c.content.size());
      EXPECT_TRUE(got.bytes == c.content);
      EXPECT_EQ(got.error, c.error);
    }
  }
  // Whole pieces, but for the last: the sink is not called for every small step.
  EXPECT_EQ(copyThrough(text, false, 1000).pieces, (text.size() + 32767) / 32768);
}

TEST(BodyDecoder, TheSinksFirstErrorStopsTheCopy) {
  const std::string text = noise(200000);
  for (bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    const Copied got = copyThrough(gzip ? gzipOf(text) : text, gzip, 16384, 100000);
    EXPECT_EQ(got.error, "write out: No space left on device");
    EXPECT_LE(got.bytes.size(), 100000u);
    EXPECT_TRUE(got.bytes == text.substr(0, got.bytes.size()));
  }
}

}  // namespace
