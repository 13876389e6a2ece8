// downloadFile against servers and proxies that misbehave on the network: resets, headers
// that never end, TLS handshakes and CONNECT responses that never complete, and a gzip bomb.
// All of them are the scripted server of tests/support/https_server.py on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "fetch/download.h"
#include "fetch/http/client.h"
#include "fetch/http/client_test_hooks.h"
#include "fetch/http/curl_memory.h"
#include "fetch/scripted_server_test.h"
#include "support/https_test_env.h"

namespace {

namespace proxy = fetch::http::proxy;

using std::chrono::milliseconds;
using testenv::readFile;

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

proxy::Environment throughProxy(const std::string& httpsProxy) {
  proxy::Environment e;
  e.httpsProxy = httpsProxy;
  return e;
}

// Whether the file holds exactly `size` zero bytes.
bool holdsZeros(const std::string& path, uintmax_t size) {
  if (std::filesystem::file_size(path) != size) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<char> buffer(1 << 20), zeros(1 << 20);
  bool allZero = true;
  size_t n;
  while (allZero && (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
    allZero = std::memcmp(buffer.data(), zeros.data(), n) == 0;
  }
  std::fclose(f);
  return allZero;
}

class DownloadFaultTest : public testenv::ScriptedServerTest {
 protected:
  testenv::TempDir dir_;
};

// Every fault here strikes before the response's header is complete: the request fails with
// the address and the cause, and the file is left behind empty.
TEST_F(DownloadFaultTest, AResponseThatNeverCompletesFailsTheRequest) {
  const std::string tooLarge = ": server response headers exceeded 204800 bytes; aborted";
  const std::string lineTooLong = ": server response header line exceeded 102400 bytes; aborted";
  const std::string tooManyLines = ": server response headers exceeded 4096 lines; aborted";
  const std::string reset = ": Recv failure: Connection reset by peer";
  // The scripted server's plain listener also plays a proxy that responds to CONNECT as the
  // host named in it says.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(server_->port("plain"));
  fetch::http::TimeLimits shortHandshake;
  shortHandshake.tlsHandshake = milliseconds(300);
  fetch::http::TimeLimits shortConnect;
  shortConnect.proxyConnect = milliseconds(300);
  struct Case {
    const char* what;
    std::string url;
    std::string error;  // the whole text
    proxy::Environment env = {};
    fetch::http::TimeLimits limits = {};
  } cases[] = {
      {"reset before the response", url("/reset-early"), "Get \"" + url("/reset-early") + "\"" + reset},
      {"reset before the response, plain http", url("/reset-early", "plain"),
       "Get \"" + url("/reset-early", "plain") + "\"" + reset},
      {"reset inside the header", url("/reset-in-header"), "Get \"" + url("/reset-in-header") + "\"" + reset},
      {"header lines without end", url("/header-endless"), "Get \"" + url("/header-endless") + "\"" + tooLarge},
      {"header lines as long as curl takes", url("/header-big-lines"),
       "Get \"" + url("/header-big-lines") + "\"" + tooLarge},
      {"interim responses without end", url("/interim-endless"),
       "Get \"" + url("/interim-endless") + "\"" + tooLarge},
      {"short header lines without end", url("/header-many-lines"),
       "Get \"" + url("/header-many-lines") + "\"" + tooManyLines},
      {"one header line without end", url("/header-line-endless"),
       "Get \"" + url("/header-line-endless") + "\"" + lineTooLong},
      {"one header line without end, plain http", url("/header-line-endless", "plain"),
       "Get \"" + url("/header-line-endless", "plain") + "\"" + lineTooLong},
      {"ServerHello cut short",
       url("/x", "halfhello"),
       "Get \"" + url("/x", "halfhello") + "\": TLS handshake timed out after 300 ms",
       {},
       shortHandshake},
      {"proxy reads CONNECT and says nothing", "https://silent.test/x",
       "Get \"https://silent.test/x\": proxyconnect: no answer to CONNECT within 300 ms", throughProxy(proxy),
       shortConnect},
      {"proxy sends a status line and no more", "https://partial.test/x",
       "Get \"https://partial.test/x\": proxyconnect: no answer to CONNECT within 300 ms", throughProxy(proxy),
       shortConnect},
      {"proxy tunnels to a silent end", "https://tunnel-silent.test/x",
       "Get \"https://tunnel-silent.test/x\": TLS handshake timed out after 300 ms", throughProxy(proxy),
       shortHandshake},
      {"proxy resets the connection", "https://reset.test/x", "Get \"https://reset.test/x\"" + reset,
       throughProxy(proxy)},
      // Only 200 opens a tunnel; the short handshake limit ends a request sent on regardless.
      {"proxy responds to CONNECT with 201", "https://as-201.test/x", "Get \"https://as-201.test/x\": Created",
       throughProxy(proxy), shortHandshake},
      {"proxy responds to CONNECT with a bare 299", "https://as-299.test/x",
       "Get \"https://as-299.test/x\": unknown status code", throughProxy(proxy), shortHandshake},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Also drops the idle connections, so that every request goes out on a new one and is
    // not sent a second time.
    fetch::http::test_hooks::setProxyEnvironment(c.env);
    fetch::http::test_hooks::setTimeLimits(c.limits);
    std::string file = dir_.file("out");
    writeFile(file, "content from before");
    base::Error err = downloadFile(file, c.url);
    EXPECT_EQ(err.text(), c.error);
    EXPECT_TRUE(testenv::exists(file));
    EXPECT_EQ(readFile(file), "");
  }
  // The client is sound afterwards.
  fetch::http::test_hooks::setProxyEnvironment({});
  fetch::http::test_hooks::setTimeLimits({});
  base::Error err = downloadFile(dir_.file("after"), url("/file/1000"));
  EXPECT_FALSE(err) << err.text();
  EXPECT_TRUE(readFile(dir_.file("after")) == testenv::pattern(1000));
}

// Memory that runs out inside libcurl is the stage's lack of memory (std::bad_alloc, as for
// the client's own allocations), whatever libcurl makes of it: each of libcurl's allocations in
// a request fails in turn, one per request, on a new connection and on a reused one, through a
// redirect and a gzip body.
TEST_F(DownloadFaultTest, EachAllocationOfLibcurlsThatFailsIsALackOfMemory) {
  struct Case {
    const char* what;
    std::string url;
    bool reuse;
  } cases[] = {
      {"a new connection", url("/file/1000"), false},
      {"a reused connection", url("/file/1000"), true},
      {"a redirect", url("/redirect/1"), false},
      {"a gzip body", url("/gzip"), true},
      {"an address with a blank", url("/echo-target?a b"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected;
    fetch::http::test_hooks::setProxyEnvironment({});
    const std::string file = dir_.file("out");
    ASSERT_FALSE(downloadFile(file, c.url));
    expected = readFile(file);
    long failures = 0;
    for (long k = 0;; ++k) {
      ASSERT_LT(k, 100000) << "the request never got through";
      SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
      if (!c.reuse) fetch::http::test_hooks::setProxyEnvironment({});
      fetch::http::test_hooks::failCurlAllocation(k);
      base::Error err;
      bool outOfMemory = false;
      try {
        err = downloadFile(file, c.url);
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
      }
      const bool failed = fetch::http::test_hooks::failCurlAllocation(-1) < 0;
      EXPECT_FALSE(err) << err.text();
      if (!failed) {
        // The request made fewer than k + 1 allocations: every one has had its turn.
        EXPECT_FALSE(outOfMemory);
        EXPECT_TRUE(readFile(file) == expected);
        EXPECT_GT(failures, 0);
        break;
      }
      ++failures;
      if (!outOfMemory && !err) {
        EXPECT_TRUE(readFile(file) == expected);
      }
    }
  }
  // The client is sound afterwards.
  fetch::http::test_hooks::setProxyEnvironment({});
  base::Error err = downloadFile(dir_.file("after"), url("/file/1000"));
  EXPECT_FALSE(err) << err.text();
  EXPECT_TRUE(readFile(dir_.file("after")) == testenv::pattern(1000));
}

// A connection attempt that gets no answer ends at the connect limit, whether it goes to the
// server or to a proxy (the installer's limit is 30 s; the test lowers it).
TEST_F(DownloadFaultTest, AConnectionThatIsNeverAnsweredEndsAtTheConnectLimit) {
  testenv::UnansweredPort unanswered;
  const std::string port = std::to_string(unanswered.port());
  fetch::http::TimeLimits shortConnect;
  shortConnect.connect = milliseconds(300);
  struct Case {
    const char* what;
    std::string url;
    std::string error;
    proxy::Environment env = {};
  } cases[] = {
      {"direct", "https://127.0.0.1:" + port + "/x",
       "Get \"https://127.0.0.1:" + port + "/x\": connect: timed out after 300 ms"},
      {"to the proxy", "https://mirror.test/x",
       "Get \"https://mirror.test/x\": proxyconnect: connect: timed out after 300 ms",
       throughProxy("http://127.0.0.1:" + port)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fetch::http::test_hooks::setProxyEnvironment(c.env);
    fetch::http::test_hooks::setTimeLimits(shortConnect);
    std::string file = dir_.file("out");
    writeFile(file, "content from before");
    EXPECT_EQ(downloadFile(file, c.url).text(), c.error);
    EXPECT_EQ(readFile(file), "");
  }
  fetch::http::test_hooks::setProxyEnvironment({});
}

// About 1 MiB of gzip that decodes to 1 GiB of zeros: the file receives all of it while the
// process that downloads stays small (a memory bound, measured on the download tool as its
// own process, started by a small launcher).
TEST_F(DownloadFaultTest, AGzipBombGrowsTheFileAndNotTheMemory) {
  constexpr uintmax_t decodedSize = uintmax_t{1} << 30;
  constexpr long rssBoundKiB = 64 * 1024;
  std::string file = dir_.file("bomb"), report = dir_.file("peak");
  auto r =
      testenv::run({MARIVOLTA_PEAK_RSS_TOOL, report, MARIVOLTA_DOWNLOAD_TOOL, url("/gzip-bomb?mib=1024"), file});
  EXPECT_EQ(r.exitStatus, 0) << r.stderrText;
  EXPECT_EQ(r.stderrText, "");
  EXPECT_TRUE(holdsZeros(file, decodedSize)) << std::filesystem::file_size(file) << " bytes";
  const std::string peak = readFile(report);
  ASSERT_FALSE(peak.empty());
  const long peakKiB = std::stol(peak);
  EXPECT_GT(peakKiB, 0);
  EXPECT_LT(peakKiB, rssBoundKiB);
  RecordProperty("peak_rss_kib", static_cast<int>(peakKiB));
  std::printf("peak RSS of the download tool: %ld KiB\n", peakKiB);
}

}  // namespace
