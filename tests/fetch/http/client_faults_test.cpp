// The client against servers and proxies that answer in ways libcurl would take on its own
// terms: upgrades nobody asked for, silence, bodies whose length is in doubt, failures that
// arrive with the last bytes, proxies slow in one phase, and status lines and header blocks
// at the edges. Each row goes through downloadFile, which shows what reaches the file and the
// user. The servers are the scripted one of tests/support/https_server.py on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "fetch/download.h"
#include "fetch/http/client.h"
#include "fetch/http/client_test_hooks.h"
#include "fetch/scripted_server_test.h"
#include "support/https_test_env.h"

namespace {

using std::chrono::milliseconds;
using testenv::pattern;
using testenv::readFile;

// Every byte but letters and digits percent-encoded, for the server's /raw route.
std::string percentEncoded(const std::string& bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

fetch::http::proxy::Environment throughProxy(const std::string& httpProxy, const std::string& httpsProxy) {
  fetch::http::proxy::Environment e;
  e.httpProxy = httpProxy;
  e.httpsProxy = httpsProxy;
  return e;
}

struct Outcome {
  std::string error;  // the whole text, "" for success
  std::string file;
};

class ClientFaultTest : public testenv::ScriptedServerTest {
 protected:
  // The address whose answer is `bytes` exactly, after which the server closes.
  static std::string raw(const std::string& bytes, const std::string& listener = "tls") {
    return url("/raw?" + percentEncoded(bytes), listener);
  }

  // One download into a file that held something before. Each row starts on new connections,
  // so that no request is sent a second time on another.
  Outcome fetch(const std::string& address, const fetch::http::proxy::Environment& env = {},
                const fetch::http::TimeLimits& limits = {}) {
    fetch::http::test_hooks::setProxyEnvironment(env);
    fetch::http::test_hooks::setTimeLimits(limits);
    const std::string file = dir_.file("out");
    std::ofstream(file, std::ios::binary) << "content from before";
    base::Error err = downloadFile(file, address);
    return {err ? err.text() : "", readFile(file)};
  }

  testenv::TempDir dir_;
};

struct Row {
  const char* what;
  std::string url;
  Outcome want;
};

void check(const Row& r, const Outcome& got) {
  SCOPED_TRACE(r.what);
  EXPECT_EQ(got.error, r.want.error);
  EXPECT_TRUE(got.file == r.want.file) << got.file.size() << " bytes: " << got.file.substr(0, 80);
}

std::string getError(const std::string& address, const std::string& cause) {
  return "Get \"" + address + "\": " + cause;
}

// A 101 answers a request that asked for no upgrade: it is final. Other 1xx are interim.
TEST_F(ClientFaultTest, OnlyTheFinalResponseCounts) {
  const std::string switching =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\nConnection: Upgrade\r\n\r\nbytes of another protocol";
  const std::string hints =
      "HTTP/1.1 103 Early Hints\r\nLink: </x>\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n"
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  const Row rows[] = {
      {"101 and the other protocol", raw(switching), {"bad status: 101 Switching Protocols", ""}},
      {"101 over plain http", raw(switching, "plain"), {"bad status: 101 Switching Protocols", ""}},
      {"103 and 102 before the 200", raw(hints), {"", "hello"}},
  };
  for (const Row& r : rows) check(r, fetch(r.url));
}

// Once the request is out, a server that sends nothing for the silence limit is given up:
// before the header as a failed request, after it as the body's read error.
TEST_F(ClientFaultTest, ASilentServerIsGivenUpAtTheSilenceLimit) {
  fetch::http::TimeLimits shortSilence;
  shortSilence.stall = milliseconds(300);
  const std::string cause = "stalled: no data received for 300 ms";
  const Row rows[] = {
      {"request read, never answered", url("/silent"), {getError(url("/silent"), cause), ""}},
      {"the same over plain http", url("/silent", "plain"), {getError(url("/silent", "plain"), cause), ""}},
      {"a status line and a header line, then silence",
       url("/header-stall"),
       {getError(url("/header-stall"), cause), ""}},
      {"HTTP/2, never answered", url("/x", "h2silent"), {getError(url("/x", "h2silent"), cause), ""}},
      {"silence inside the body", url("/stall"), {cause, pattern(10)}},
  };
  for (const Row& r : rows) check(r, fetch(r.url, {}, shortSilence));
}

// A body is taken only when its length is certain. libcurl (8.14.1) refuses a length that is
// not a number and a transfer coding nobody asked for itself, before the line reaches the
// client: the cause then names what libcurl names of it (the first such coding, no value).
TEST_F(ClientFaultTest, ABodyWhoseLengthIsInDoubtFailsTheRequest) {
  const auto head = [](const std::string& lines) { return "HTTP/1.1 200 OK\r\n" + lines + "\r\n"; };
  const std::string tenThenFour = head("Content-Length: 10\r\nContent-Length: 4\r\n") + "0123456789";
  const std::string list = head("Content-Length: 4, 10\r\n") + "0123456789";
  const std::string plus = head("Content-Length: +4\r\n") + "0123";
  const std::string repeated = head("Content-Length: 4\r\nContent-Length: 4\r\n") + "0123";
  const std::string repeatedInList = head("Content-Length: 4, 4\r\n") + "0123";
  const std::string gzipChunked = head("Transfer-Encoding: gzip, chunked\r\n") + "4\r\n0123\r\n0\r\n\r\n";
  const std::string twoLines =
      head("Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n") + "4\r\n0123\r\n0\r\n\r\n";
  const std::string chunked =
      head("Transfer-Encoding: Chunked\r\nContent-Length: 99\r\n") + "4\r\n0123\r\n0\r\n\r\n";
  const Row rows[] = {
      {"10 then 4",
       raw(tenThenFour),
       {getError(raw(tenThenFour), "conflicting Content-Length \"10\" and \"4\""), ""}},
      {"a list of two", raw(list), {getError(raw(list), "conflicting Content-Length \"4\" and \"10\""), ""}},
      {"a sign", raw(plus), {getError(raw(plus), "invalid Content-Length"), ""}},
      {"a sign, plain http", raw(plus, "plain"), {getError(raw(plus, "plain"), "invalid Content-Length"), ""}},
      {"the same length twice", raw(repeated), {"", "0123"}},
      {"the same length twice in a list", raw(repeatedInList), {"", "0123"}},
      {"gzip, chunked",
       raw(gzipChunked),
       {getError(raw(gzipChunked), "unsupported Transfer-Encoding \"gzip\""), ""}},
      {"gzip and chunked on two lines",
       raw(twoLines),
       {getError(raw(twoLines), "unsupported Transfer-Encoding \"gzip\""), ""}},
      {"chunked alone, a length beside it", raw(chunked), {"", "0123"}},
  };
  for (const Row& r : rows) check(r, fetch(r.url));
}

// Bytes that arrive together with a failure reach the file before the failure is told; over
// HTTP/2 as over HTTP/1.1, a failure after the header is the body's read error, also when the
// stream's reset or early end came in the same batch of frames as its header and data.
TEST_F(ClientFaultTest, BytesThatCameWithAFailureAreWrittenFirst) {
  const std::string badChunk = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nzz\r\n";
  const std::string chunkError = "Illegal or missing hexadecimal sequence in chunked-encoding";
  const Row rows[] = {
      {"a bad chunk size after a good chunk", raw(badChunk), {chunkError, "hello"}},
      {"the same over plain http", raw(badChunk, "plain"), {chunkError, "hello"}},
      {"HTTP/2: RST_STREAM after DATA",
       url("/x", "h2rstlater"),
       {"HTTP/2 stream 1 was not closed cleanly: INTERNAL_ERROR (err 2)", pattern(400)}},
      {"HTTP/2: END_STREAM before the announced length",
       url("/x", "h2shortlater"),
       {"HTTP/2 stream 1 was not closed cleanly: PROTOCOL_ERROR (err 1)", pattern(400)}},
      {"HTTP/2: RST_STREAM in the batch of the header",
       url("/x", "h2rst"),
       {"HTTP/2 stream 1 was not closed cleanly: INTERNAL_ERROR (err 2)", pattern(400)}},
      {"HTTP/2: END_STREAM in the batch of the header",
       url("/x", "h2short"),
       {"HTTP/2 stream 1 was not closed cleanly: PROTOCOL_ERROR (err 1)", pattern(400)}},
  };
  for (const Row& r : rows) check(r, fetch(r.url));
}

// Each phase of the way to a proxy is timed as that phase: an https proxy's own TLS handshake
// has the TLS limit; a SOCKS5 proxy's negotiation is part of setting up the connection.
TEST_F(ClientFaultTest, ProxyPhasesHaveTheirOwnLimits) {
  const std::string silent = "127.0.0.1:" + std::to_string(server_->port("silent"));
  fetch::http::TimeLimits limits;
  limits.connect = milliseconds(600);
  limits.tlsHandshake = milliseconds(300);
  limits.proxyConnect = milliseconds(900);
  const Row rows[] = {
      {"an https proxy that never does its handshake",
       "https://mirror.test/x",
       {getError("https://mirror.test/x", "proxyconnect: TLS handshake timed out after 300 ms"), ""}},
      {"the same for an http address",
       "http://mirror.test/x",
       {getError("http://mirror.test/x", "proxyconnect: TLS handshake timed out after 300 ms"), ""}},
      {"a SOCKS5 proxy that never negotiates",
       "https://mirror.test/y",
       {getError("https://mirror.test/y", "proxyconnect: connect: timed out after 600 ms"), ""}},
  };
  check(rows[0], fetch(rows[0].url, throughProxy("", "https://" + silent), limits));
  check(rows[1], fetch(rows[1].url, throughProxy("https://" + silent, ""), limits));
  check(rows[2], fetch(rows[2].url, throughProxy("", "socks5://" + silent), limits));
}

// Only a 200 answer to CONNECT opens the tunnel, however soon the tunnel's bytes follow it: the
// proxy answers and at once carries the client's bytes to the real server, whose name the
// certificate holds, so that a tunnel taken as open would serve the file. Each answer is tried
// many times, each time on a new connection.
TEST_F(ClientFaultTest, OnlyA200AnswerToConnectOpensTheTunnel) {
  const std::string address = "https://mirror.test:" + std::to_string(server_->port("tls")) + "/file/10";
  const auto answering = [&](const std::string& status) {
    return throughProxy("", "http://answer-" + status + "@127.0.0.1:" + std::to_string(server_->port("plain")));
  };
  const struct {
    const char* status;  // as the proxy's user name gives it
    Outcome want;
  } cases[] = {
      {"201%20Created", {getError(address, "Created"), ""}},
      {"204%20No%20Content", {getError(address, "No Content"), ""}},
      {"299", {getError(address, "unknown status code"), ""}},
      {"200%20OK", {"", pattern(10)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    for (int run = 0; run < 100; ++run) {
      const Outcome got = fetch(address, answering(c.status));
      ASSERT_EQ(got.error, c.want.error) << "run " << run;
      ASSERT_TRUE(got.file == c.want.file) << "run " << run;
    }
  }
}

// The first request goes to the address as given; a Location is resolved as usual. What
// cannot go on the wire as it is goes percent-encoded in upper-case hex, a blank as "%20" in
// the query as in the path, in the first address and in a Location alike.
TEST_F(ClientFaultTest, TheAddressGoesOutUnchanged) {
  const Row rows[] = {
      {"dot segments", url("/a/../echo-target"), {"", "/a/../echo-target"}},
      {"dot segments over plain http", url("/a/./../echo-target", "plain"), {"", "/a/./../echo-target"}},
      {"an empty query", url("/echo-target?"), {"", "/echo-target?"}},
      {"a query, no fragment", url("/echo-target?a=1&b#frag"), {"", "/echo-target?a=1&b"}},
      {"a blank, encoded", url("/echo-target?a b"), {"", "/echo-target?a%20b"}},
      {"a blank in the path, encoded", url("/echo-target/a b"), {"", "/echo-target/a%20b"}},
      {"bytes outside ASCII, encoded", url("/echo-target/\xc3\xa9"), {"", "/echo-target/%C3%A9"}},
      {"a Location with a blank and bytes outside ASCII",
       raw("HTTP/1.1 302 Found\r\nLocation: /echo-target/\xc3\xa9 x?a b\r\nContent-Length: 0\r\n\r\n"),
       {"", "/echo-target/%C3%A9%20x?a%20b"}},
      {"a Location with dot segments",
       url("/to?location=" + percentEncoded("../x/./echo-target/../echo-target")),
       {"", "/x/echo-target"}},
      {"no host", "https:///echo-target", {"parse \"https:///echo-target\": No host part in the URL", ""}},
      {"no host but a port",
       "https://:443/echo-target",
       {"parse \"https://:443/echo-target\": No host part in the URL", ""}},
  };
  for (const Row& r : rows) check(r, fetch(r.url));
}

// A plain http request through a proxy carries the client's own header lines only, and the
// credentials of a user name in the address.
TEST_F(ClientFaultTest, ARequestThroughAProxyCarriesOnlyOurHeaders) {
  const fetch::http::proxy::Environment env =
      throughProxy("http://127.0.0.1:" + std::to_string(server_->port("plain")), "");
  const std::string common = "User-Agent: marivolta-setup/1.0\nAccept-Encoding: gzip";
  const Row rows[] = {
      {"no credentials", "http://echo.test/echo", {"", "Host: echo.test\n" + common}},
      {"a user name and password",
       "http://user:pw@echo.test/echo",
       {"", "Host: echo.test\nAuthorization: Basic dXNlcjpwdw==\n" + common}},
  };
  for (const Row& r : rows) check(r, fetch(r.url, env));
}

// The status text over HTTP/1.x is the server's, whatever version its status line names;
// over HTTP/2, a header block above the bound is refused with the client's own text, and
// header and trailer lines together above the line bound, over either version.
TEST_F(ClientFaultTest, StatusLinesAndHeaderBlocksAtTheEdges) {
  const std::string twoZero = "HTTP/2.0 404 Gone Away\r\nContent-Length: 0\r\n\r\n";
  const std::string two = "HTTP/2 404 Gone Away\r\nContent-Length: 0\r\n\r\n";
  // libcurl (8.14.1) refuses any other HTTP/1.x version before the client sees the line
  // (libcurl_audit.md). The blanks after the version are skipped, however many there are.
  const std::string oneTwo = "HTTP/1.2 404 Gone Away\r\nContent-Length: 0\r\n\r\n";
  const std::string twoBlanks = "HTTP/1.1  200 OK\r\nContent-Length: 5\r\n\r\nhello";
  const std::string twoBlanks404 = "HTTP/1.1  404 Not Found\r\nContent-Length: 0\r\n\r\n";
  const std::string threeBlanks404 = "HTTP/1.1   404 Not Found\r\nContent-Length: 0\r\n\r\n";
  const std::string noStatusLine = "hello\r\n\r\n";
  // Trailer lines share the header's line bound (4096, status lines not counted) and its text;
  // what came before them is written first.
  const auto trailers = [](int header, int trailer) {
    return url("/trailers?header=" + std::to_string(header) + "&trailer=" + std::to_string(trailer));
  };
  const std::string tooManyLines = "server response headers exceeded 4096 lines; aborted";
  const Row rows[] = {
      {"6000 trailer lines", trailers(0, 6000), {tooManyLines, "hello"}},
      {"4000 header and 1001 trailer lines", trailers(4000, 1001), {tooManyLines, "hello"}},
      // The header's "Transfer-Encoding" line is one of the 4096.
      {"4000 header and 95 trailer lines", trailers(4000, 95), {"", "hello"}},
      {"4000 header and 96 trailer lines", trailers(4000, 96), {tooManyLines, "hello"}},
      {"HTTP/2: 6000 trailer fields", url("/x", "h2trailers6000"), {tooManyLines, "hello"}},
      {"HTTP/2: 4096 trailer fields", url("/x", "h2trailers4096"), {"", "hello"}},
      {"HTTP/2.0 on an HTTP/1.1 connection", raw(twoZero), {"bad status: 404 Gone Away", ""}},
      {"HTTP/1.2", raw(oneTwo), {getError(raw(oneTwo), "Unsupported HTTP/1 subversion in response"), ""}},
      {"two blanks after the version", raw(twoBlanks), {"", "hello"}},
      {"two blanks after the version, 404", raw(twoBlanks404), {"bad status: 404 Not Found", ""}},
      {"three blanks after the version, 404", raw(threeBlanks404), {"bad status: 404 Not Found", ""}},
      {"two blanks after the version, over http", raw(twoBlanks, "plain"), {"", "hello"}},
      {"no status line",
       raw(noStatusLine),
       {getError(raw(noStatusLine), "Received HTTP/0.9 when not allowed"), ""}},
      {"HTTP/2 on an HTTP/1.1 connection", raw(two), {getError(raw(two), "malformed HTTP version"), ""}},
      {"HTTP/2: a header block of 150 KiB",
       url("/x", "h2bighead"),
       {getError(url("/x", "h2bighead"), "server response headers exceeded 131072 bytes; aborted"), ""}},
  };
  for (const Row& r : rows) check(r, fetch(r.url));
}

// Over HTTP/2, DATA that came in the same read as the stream's reset, or as an END_STREAM short
// of the announced length, reaches the file before the failure is told; after a 200 header the
// failure is the body's read error, whether the header came in that read or earlier.
TEST_F(ClientFaultTest, Http2DataThatCameWithTheStreamsEndReachesTheFile) {
  const std::string reset = "HTTP/2 stream 1 was not closed cleanly: INTERNAL_ERROR (err 2)";
  const std::string early = "HTTP/2 stream 1 was not closed cleanly: PROTOCOL_ERROR (err 1)";
  const Row rows[] = {
      {"10 bytes and RST_STREAM, the header taken just before", url("/x", "h2rstdata"), {reset, pattern(10)}},
      {"10 bytes and RST_STREAM, half a second after the header",
       url("/x", "h2rstdatapause"),
       {reset, pattern(10)}},
      {"48000 of 48010 bytes, the header taken just before", url("/x", "h2shortdata"), {early, pattern(48000)}},
      {"48000 of 48010 bytes, half a second after the header",
       url("/x", "h2shortdatapause"),
       {early, pattern(48000)}},
      {"48000 bytes and RST_STREAM in the read of the header", url("/x", "h2rstall"), {reset, pattern(48000)}},
      {"48000 of 48010 bytes in the read of the header", url("/x", "h2shortall"), {early, pattern(48000)}},
  };
  for (const Row& r : rows) check(r, fetch(r.url));
}

// A GET on a reused HTTP/2 connection that the server dropped before any byte of an answer
// (closed, reset, or refused by a GOAWAY whose last stream is below the request's) goes out
// again on a new connection. Each answer names its connection, counted by the listener, and its
// stream.
TEST_F(ClientFaultTest, AGetDroppedOnAReusedHttp2ConnectionIsSentAgain) {
  // A request left unanswered on a connection kept open ends soon instead of in 120 s.
  fetch::http::TimeLimits limits;
  limits.stall = milliseconds(3000);
  const struct {
    const char* what;
    const char* listener;
  } cases[] = {
      {"closed when the second request came", "h2drop"},
      {"the TLS stream ended (close_notify) when the second request came", "h2dropnotify"},
      {"reset (RST) when the second request came", "h2dropreset"},
      {"closed right after the first answer", "h2closed"},
      {"GOAWAY (NO_ERROR) below the request's stream, then closed", "h2goaway"},
      {"the same GOAWAY, the connection kept open", "h2goawaykeep"},
      {"GOAWAY (REFUSED_STREAM) below the request's stream, then closed", "h2refused"},
      {"the same GOAWAY, the connection kept open", "h2refusedkeep"},
      // The installer's case: the next download comes after a graceful GOAWAY that followed
      // the previous one's body.
      {"a graceful GOAWAY right after the first answer's body", "h2graceful"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fetch::http::test_hooks::setProxyEnvironment({});  // no idle connection from an earlier case
    fetch::http::test_hooks::setTimeLimits(limits);
    const std::string first = dir_.file("first"), second = dir_.file("second");
    base::Error err = downloadFile(first, url("/first", c.listener));
    ASSERT_FALSE(err) << err.text();
    const std::string answer = readFile(first);
    ASSERT_TRUE(answer.starts_with("connection ") && answer.ends_with(" stream 1")) << answer;
    const int connection = std::stoi(answer.substr(11));
    err = downloadFile(second, url("/second", c.listener));
    EXPECT_FALSE(err) << err.text();
    EXPECT_EQ(readFile(second), "connection " + std::to_string(connection + 1) + " stream 1");
  }
}

// A GET is sent again once, only after it went out on a reused connection and no byte of an
// answer came back; never after a newly opened connection failed it, whatever libcurl would do
// of its own (it sends a refused HTTP/2 stream again up to five times), and its texts never
// reach the user. Each row may first leave an idle connection armed (/arm: the next request on
// it is answered with the bytes given, then the connection closes); the listener counts the
// requests it read.
TEST_F(ClientFaultTest, AGetIsSentAgainOnceAndOnlyAfterAReusedConnectionFailedIt) {
  const auto armed = [](const std::string& bytes) { return url("/arm?then=" + percentEncoded(bytes)); };
  const struct {
    const char* what;
    std::string first;  // "" for none: the second goes out on a new connection
    std::string second;
    const char* listener;
    Outcome want;
    int requests;  // read by the listener, the first included
  } rows[] = {
      {"HTTP/2, a new connection: GOAWAY whose last stream is 0",
       "",
       url("/x", "h2goaway0"),
       "h2goaway0",
       {getError(url("/x", "h2goaway0"), "server refused the request: GOAWAY (NO_ERROR, last stream 0)"), ""},
       1},
      {"HTTP/2, a new connection: RST_STREAM (REFUSED_STREAM)",
       "",
       url("/x", "h2refusestream"),
       "h2refusestream",
       {getError(url("/x", "h2refusestream"), "server refused the request: REFUSED_STREAM"), ""},
       1},
      {"reused: closed before any byte", armed(""), url("/file/10"), "tls", {"", pattern(10)}, 3},
      {"reused: closed before any byte, and again on the new connection",
       armed(""),
       url("/drop"),
       "tls",
       {getError(url("/drop"), "Empty reply from server"), ""},
       3},
      {"reused: a partial status line, then closed",
       armed("HTTP/1.1 2"),
       url("/file/10"),
       "tls",
       {getError(url("/file/10"), "connection closed inside the answer's header"), ""},
       2},
      {"a new connection: a partial status line, then closed",
       "",
       raw("HTTP/1.1 2"),
       "tls",
       {getError(raw("HTTP/1.1 2"), "connection closed inside the answer's header"), ""},
       1},
      {"a new connection: closed before any byte",
       "",
       url("/drop"),
       "tls",
       {getError(url("/drop"), "Empty reply from server"), ""},
       1},
      {"reused: a status line without its line end, then closed",
       armed("HTTP/1.1 200 OK"),
       url("/file/10"),
       "tls",
       {getError(url("/file/10"), "connection closed inside the answer's header"), ""},
       2},
  };
  const auto requests = [&](const char* listener) {
    const std::string file = dir_.file("n");
    base::Error err = downloadFile(file, url(std::string("/requests?of=") + listener, "plain"));
    EXPECT_FALSE(err) << err.text();
    return std::stoi(readFile(file));
  };
  // Twice: libcurl counts its own sends again over the handle's life, and refuses a sixth
  // without asking (8.14.1), which must not change a verdict or a text.
  for (int round = 0; round < 2; ++round)
    for (const auto& r : rows) {
      SCOPED_TRACE(r.what);
      fetch::http::test_hooks::setProxyEnvironment({});  // no idle connection from an earlier row
      fetch::http::test_hooks::setTimeLimits({});
      const int before = requests(r.listener);
      if (!r.first.empty()) {
        ASSERT_FALSE(downloadFile(dir_.file("first"), r.first));
      }
      const std::string file = dir_.file("out");
      base::Error err = downloadFile(file, r.second);
      EXPECT_EQ(err ? err.text() : "", r.want.error);
      EXPECT_EQ(readFile(file), r.want.file);
      EXPECT_EQ(requests(r.listener) - before, r.requests);
    }
}

// An HTTP/2 server that allows no stream on the connection where it answered a redirect does not
// leave the redirect's request waiting there: it goes out on a new connection.
TEST_F(ClientFaultTest, ARequestHeldByAServerThatAllowsNoStreamGoesOutOnANewConnection) {
  fetch::http::TimeLimits limits;
  limits.stall = milliseconds(3000);  // a request left waiting fails in 3 s instead of 120 s
  fetch::http::test_hooks::setProxyEnvironment({});
  fetch::http::test_hooks::setTimeLimits(limits);
  const std::string file = dir_.file("out");
  base::Error err = downloadFile(file, url("/first", "h2nostreams"));
  EXPECT_FALSE(err) << err.text();
  EXPECT_EQ(readFile(file), "connection 2 stream 1");
}

// A body that ends with the connection's close is whole over TLS as over plain http, whether
// the server ended its TLS stream first (close_notify) or only closed the connection; a body
// short of its length or of its last chunk is "unexpected EOF" either way. The bytes that came
// are on disk in every case.
TEST_F(ClientFaultTest, ABodyThatEndsWithTheConnectionIsJudgedByItsFraming) {
  const std::string noLength = "HTTP/1.1 200 OK\r\n\r\nhello";
  const std::string shortOfLength = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello";
  const std::string noLastChunk = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n";
  const auto notified = [](const std::string& bytes) { return url("/raw-notify?" + percentEncoded(bytes)); };
  const Row rows[] = {
      {"no length, TLS without close_notify", raw(noLength), {"", "hello"}},
      {"no length, TLS with close_notify", notified(noLength), {"", "hello"}},
      {"no length, plain http", raw(noLength, "plain"), {"", "hello"}},
      {"short of its length, TLS without close_notify", raw(shortOfLength), {"unexpected EOF", "hello"}},
      {"short of its length, TLS with close_notify", notified(shortOfLength), {"unexpected EOF", "hello"}},
      {"short of its length, plain http", raw(shortOfLength, "plain"), {"unexpected EOF", "hello"}},
      {"no last chunk, TLS without close_notify", raw(noLastChunk), {"unexpected EOF", "hello"}},
      {"no last chunk, TLS with close_notify", notified(noLastChunk), {"unexpected EOF", "hello"}},
      {"no last chunk, plain http", raw(noLastChunk, "plain"), {"unexpected EOF", "hello"}},
  };
  for (const Row& r : rows) check(r, fetch(r.url));
}

// A TLS stream that breaks off inside a record (in its header or its bytes) is a read error,
// whatever the body's framing: the bytes of the records that came whole are on disk. A close at
// a record's end, without close_notify, ends a body that has neither a length nor chunks. The
// server writes its answer in two records: the status line and "hello", then " world". Before
// the answer's header is whole, a cut inside a record fails the request as a close at a
// record's end does.
TEST_F(ClientFaultTest, ATlsStreamCutInsideARecordIsAReadError) {
  const auto twoRecords = [](const std::string& head, const std::string& second, const std::string& cut) {
    return url("/?a=" + percentEncoded(head + "hello") + "&b=" + percentEncoded(second) + "&" + cut, "tlscut");
  };
  const std::string noLength = "HTTP/1.1 200 OK\r\n\r\n";
  const std::string length = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n";
  const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n";
  const Row rows[] = {
      {"no length, closed at the record's end", twoRecords(noLength, " world", "cut=0"), {"", "hello world"}},
      {"no length, cut inside the second record",
       twoRecords(noLength, " world", "cut=10"),
       {"unexpected EOF", "hello"}},
      {"no length, cut inside the second record's header",
       twoRecords(noLength, " world", "keep=3"),
       {"unexpected EOF", "hello"}},
      {"a length, cut inside the second record",
       twoRecords(length, " world", "cut=10"),
       {"unexpected EOF", "hello"}},
      {"chunked, cut inside the record of the last chunk",
       url("/?a=" + percentEncoded(chunkedHead + "hello\r\n") + "&b=" + percentEncoded("0\r\n\r\n") + "&cut=10",
           "tlscut"),
       {"unexpected EOF", "hello"}},
  };
  for (const Row& r : rows) check(r, fetch(r.url));

  const auto headerCut = [](const std::string& first, const std::string& cut) {
    return url("/?a=" + percentEncoded(first) + "&b=" + percentEncoded("X-B: 1\r\n\r\nhello") + "&" + cut,
               "tlscut");
  };
  const std::string statusLine = "HTTP/1.1 200 OK\r\n";
  const std::string closed = "connection closed before the answer's header", empty = "Empty reply from server";
  const Row beforeTheHeader[] = {
      {"the header's end cut inside its record",
       headerCut(statusLine, "cut=10"),
       {getError(headerCut(statusLine, "cut=10"), closed), ""}},
      {"the header's end not sent",
       headerCut(statusLine, "keep=0"),
       {getError(headerCut(statusLine, "keep=0"), closed), ""}},
      {"the whole answer cut inside its record",
       headerCut("", "cut=10"),
       {getError(headerCut("", "cut=10"), empty), ""}},
      {"no answer", headerCut("", "keep=0"), {getError(headerCut("", "keep=0"), empty), ""}},
  };
  for (const Row& r : beforeTheHeader) check(r, fetch(r.url));
}

}  // namespace
