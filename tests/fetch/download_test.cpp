// downloadFile against the scripted server of tests/support/https_server.py and nghttpd, all
// on 127.0.0.1, with certificates from a test CA that SSL_CERT_FILE points at.
#include "fetch/download.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/text.h"
#include "fetch/http/client.h"
#include "fetch/http/client_test_hooks.h"
#include "fetch/scripted_server_test.h"
#include "fetch/sha256.h"
#include "support/https_test_env.h"
#include "support/require.h"

namespace {

using fetch::parseSha256Digest;
using fetch::Sha256Digest;
using testenv::pattern;
using testenv::readFile;

Sha256Digest sha256Of(const std::string& data) {
  Sha256Digest d{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), d.data(), &len, EVP_sha256(), nullptr);
  return d;
}

std::string hexOf(const Sha256Digest& d) { return base::text::toHex(d); }

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

class DownloadTest : public testenv::ScriptedServerTest {
 protected:
  static void SetUpTestSuite() { startServer({"expired", "wronghost", "untrusted"}); }
  // How many requests the listener has read so far (not counting the question itself).
  static int requestsSoFar(const std::string& listener = "tls") {
    testenv::TempDir d;
    EXPECT_FALSE(downloadFile(d.file("n"), url("/requests", listener)));
    return std::stoi(readFile(d.file("n"))) - 1;
  }

  testenv::TempDir dir_;
};

TEST(ParseSha256Digest, SixtyFourHexDigitsAndNothingElse) {
  const std::string ok = "a07f0caabcedf53082c7797fe2586cea3e21cc065d1b970b9a0bd273bb8fbff4";
  const auto d = parseSha256Digest(ok);
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)[0], 0xa0);
  EXPECT_EQ((*d)[31], 0xf4);
  std::string upper = ok;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(parseSha256Digest(upper), d);
  const std::string refused[] = {
      "", ok.substr(1), ok + "0", "g" + ok.substr(1), ok.substr(0, 63) + " ", "0x" + ok.substr(2),
  };
  for (const std::string& text : refused) EXPECT_FALSE(parseSha256Digest(text)) << text;
}

TEST_F(DownloadTest, SuccessWritesTheContentAndChecksTheDigest) {
  struct Case {
    const char* path;
    std::string content;
  } cases[] = {
      {"/file/0", ""},
      {"/file/1000", pattern(1000)},
      {"/file/3000000", pattern(3000000)},                    // many pieces
      {"/gzip", pattern(100000)},                             // "GZip": decoded, digest of the decoded bytes
      {"/gzip-empty", ""},                                    // gzip-coded, no body bytes at all
      {"/coded", std::string("\x1f\x8b not brotli either")},  // another coding: as received
      {"/redirect/9", "arrived"},                             // 10 requests in all
      {"/redirect/2?code=301", "arrived"},
      {"/redirect/2?code=303", "arrived"},
      {"/redirect/2?code=307", "arrived"},
      {"/redirect/2?code=308", "arrived"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string file = dir_.file("out");
    writeFile(file, "old content that must go");
    base::Error err = downloadFile(file, url(c.path), sha256Of(c.content));
    EXPECT_FALSE(err) << err.text();
    EXPECT_TRUE(readFile(file) == c.content) << "size " << readFile(file).size();
    err = downloadFile(file, url(c.path));
    EXPECT_FALSE(err) << err.text();
  }
}

TEST_F(DownloadTest, ARedirectChainHoldsAtMostTenRequests) {
  int before = requestsSoFar();
  EXPECT_FALSE(downloadFile(dir_.file("nine"), url("/redirect/9")));
  EXPECT_EQ(requestsSoFar(), before + 1 + 10);

  std::string file = dir_.file("ten");
  writeFile(file, "old");
  before = requestsSoFar();
  base::Error err = downloadFile(file, url("/redirect/10"));
  // The address is the tenth response's Location, as it was sent.
  EXPECT_EQ(err.text(), "Get \"../redirect/0\": stopped after 10 redirects");
  EXPECT_EQ(requestsSoFar(), before + 1 + 10);
  EXPECT_TRUE(testenv::exists(file));
  EXPECT_EQ(readFile(file), "");
}

TEST_F(DownloadTest, EveryStatusButTwoHundredFailsAndLeavesAnEmptyFile) {
  struct Case {
    const char* path;
    const char* error;
  } cases[] = {
      {"/respond?status=404%20Not%20Found&body=gone", "bad status: 404 Not Found"},
      {"/respond?status=503", "bad status: 503"},
      {"/respond?status=303%20", "bad status: 303 "},
      {"/respond?status=500%20%20Two%20%20blanks", "bad status: 500  Two  blanks"},
      {"/respond?status=204%20No%20Content", "bad status: 204 No Content"},
      {"/respond?status=206%20Partial%20Content&body=part", "bad status: 206 Partial Content"},
      {"/respond?status=201%20Created&body=made", "bad status: 201 Created"},
      {"/noloc", "bad status: 302 Found"},                     // 3xx without Location
      {"/to?code=302&location=", "bad status: 302 Redirect"},  // an empty Location
      {"/to?code=301&location=", "bad status: 301 Redirect"},
      {"/to?code=300&location=/file/1", "bad status: 300 Redirect"},  // other 3xx: not followed
      {"/to?code=304&location=/file/1", "bad status: 304 Redirect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string file = dir_.file("out");
    writeFile(file, "content from before");
    base::Error err = downloadFile(file, url(c.path), sha256Of(""));
    EXPECT_EQ(err.text(), c.error);
    EXPECT_TRUE(testenv::exists(file));
    EXPECT_EQ(readFile(file), "");
  }
}

TEST_F(DownloadTest, RequestsCarryOnlyTheClientsHeaders) {
  std::string file = dir_.file("echo");
  // https to https: the Referer is the previous address without user and password.
  ASSERT_FALSE(downloadFile(
      file, "https://user:secret@127.0.0.1:" + std::to_string(server_->port("tls")) + "/to?location=/echo"));
  std::string headers = readFile(file);
  EXPECT_NE(headers.find("Referer: " + url("/to?location=/echo") + "\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("Accept-Encoding: gzip"), std::string::npos) << headers;
  EXPECT_NE(headers.find("User-Agent: "), std::string::npos) << headers;
  EXPECT_EQ(headers.find("Cookie"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("Accept: "), std::string::npos) << headers;
  EXPECT_EQ(headers.find("secret"), std::string::npos) << headers;

  // https to http: no Referer at all.
  ASSERT_FALSE(downloadFile(file, url("/to?location=" + url("/echo", "plain"))));
  headers = readFile(file);
  EXPECT_NE(headers.find("Accept-Encoding: gzip"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("Referer"), std::string::npos) << headers;
}

TEST_F(DownloadTest, AFailedCopyKeepsTheBytesThatArrived) {
  fetch::http::TimeLimits shortStall;
  shortStall.stall = std::chrono::milliseconds(300);
  struct Case {
    const char* path;
    std::string error;  // the whole text, or its beginning when `prefixOnly`
    bool prefixOnly;
    size_t minimumKept;  // the file holds at least this much of the content, in order
    size_t exactKept;    // and exactly this much, unless npos
    size_t contentSize;
    fetch::http::TimeLimits limits;
  } cases[] = {
      {"/cut", "unexpected EOF", false, 400, 400, 400, {}},
      {"/chunked-cut", "unexpected EOF", false, 400, 400, 400, {}},
      {"/gzip-cut", "unexpected EOF", false, 1, std::string::npos, 100000, {}},
      {"/stall", "stalled: no data received for 300 ms", false, 10, 10, 10, shortStall},
      {"/gzip-damaged", "gzip: ", true, 0, std::string::npos, 100000, {}},
      // Everything decodes before the trailer's check fails: all of it reaches the file.
      {"/gzip-badcrc", "gzip: incorrect data check", false, 100000, 100000, 100000, {}},
      {"/reset", "Recv failure: Connection reset by peer", false, 1, std::string::npos, 1 << 26, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    fetch::http::test_hooks::setTimeLimits(c.limits);
    std::string file = dir_.file("out");
    base::Error err = downloadFile(file, url(c.path));
    ASSERT_TRUE(err);
    if (c.prefixOnly) {
      EXPECT_TRUE(startsWith(err.text(), c.error)) << err.text();
    } else {
      EXPECT_EQ(err.text(), c.error);
    }
    std::string kept = readFile(file);
    EXPECT_GE(kept.size(), c.minimumKept);
    if (c.exactKept != std::string::npos) {
      EXPECT_EQ(kept.size(), c.exactKept);
    }
    EXPECT_TRUE(kept == pattern(c.contentSize).substr(0, kept.size())) << "kept bytes differ";
  }
}

TEST_F(DownloadTest, RequestsThatFailLeaveAnEmptyFile) {
  const std::string closed = std::to_string(testenv::freePort());
  const std::string silent = std::to_string(server_->port("silent"));
  fetch::http::TimeLimits shortHandshake;
  shortHandshake.tlsHandshake = std::chrono::milliseconds(300);
  struct Case {
    std::string url;
    std::string error;  // the beginning of the text
    fetch::http::TimeLimits limits;
  } cases[] = {
      {"https://127.0.0.1:" + closed + "/x", "Get \"https://127.0.0.1:" + closed + "/x\": ", {}},
      {"https://user:secret@127.0.0.1:" + closed + "/x",
       "Get \"https://user:***@127.0.0.1:" + closed + "/x\": ",
       {}},
      {"https://127.0.0.1:" + closed + "/a\"b\\c", "Get \"https://127.0.0.1:" + closed + "/a\\\"b\\\\c\": ", {}},
      {"https://exa mple.com/", "parse \"https://exa mple.com/\": ", {}},
      {"ftp://127.0.0.1/x", "Get \"ftp://127.0.0.1/x\": unsupported protocol scheme \"ftp\"", {}},
      {"https://127.0.0.1:" + silent + "/x",
       "Get \"https://127.0.0.1:" + silent + "/x\": TLS handshake timed out after 300 ms", shortHandshake},
      {"https://host.invalid/x", "Get \"https://host.invalid/x\": ", {}},
      {url("/file/10", "expired"),
       "Get \"" + url("/file/10", "expired") + "\": SSL certificate problem: certificate has expired",
       {}},
      {url("/file/10", "wronghost"),
       "Get \"" + url("/file/10", "wronghost") + "\": SSL: no alternative certificate subject name",
       {}},
      {url("/file/10", "untrusted"),
       "Get \"" + url("/file/10", "untrusted") + "\": SSL certificate problem: unable to get local issuer",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    fetch::http::test_hooks::setTimeLimits(c.limits);
    std::string file = dir_.file("out");
    writeFile(file, "content from before");
    base::Error err = downloadFile(file, c.url);
    ASSERT_TRUE(err);
    EXPECT_TRUE(startsWith(err.text(), c.error)) << err.text();
    EXPECT_EQ(err.text().find('\n'), std::string::npos) << err.text();
    EXPECT_TRUE(testenv::exists(file));
    EXPECT_EQ(readFile(file), "");
  }
}

TEST_F(DownloadTest, AFileThatCannotBeOpenedStopsBeforeTheRequest) {
  std::string sub = dir_.file("sub");
  std::filesystem::create_directory(sub);
  int before = requestsSoFar();
  base::Error err = downloadFile(sub, url("/file/10"));
  EXPECT_EQ(err.text(), "open " + sub + ": Is a directory");
  err = downloadFile(dir_.file("missing/out"), url("/file/10"));
  EXPECT_EQ(err.text(), "open " + dir_.file("missing/out") + ": No such file or directory");
  EXPECT_FALSE(testenv::exists(dir_.file("missing/out")));
  EXPECT_EQ(requestsSoFar(), before + 1);  // only the count itself
}

TEST_F(DownloadTest, ADigestMismatchNamesTheFileAndKeepsItWhole) {
  std::string file = dir_.file("arduino-cli_0.33.0_Windows_64bit.zip");
  Sha256Digest wrong{};
  wrong.fill(0xab);
  base::Error err = downloadFile(file, url("/file/5000"), wrong);
  std::string wrongHex;
  for (int i = 0; i < 32; ++i) wrongHex += "ab";
  EXPECT_EQ(err.text(), "checksum mismatch for " + file + ": SHA-256 is " + hexOf(sha256Of(pattern(5000))) +
                            ", expected " + wrongHex);
  EXPECT_TRUE(readFile(file) == pattern(5000));
}

TEST_F(DownloadTest, ConsecutiveDownloadsReuseTheIdleConnection) {
  std::string a = dir_.file("a"), b = dir_.file("b");
  ASSERT_FALSE(downloadFile(a, url("/connections")));
  ASSERT_FALSE(downloadFile(b, url("/connections")));
  EXPECT_EQ(readFile(a), readFile(b));
}

TEST_F(DownloadTest, OnlyAGetLostOnAReusedConnectionIsSentAgain) {
  // The request after /arm-drop goes out on the same, reused connection and is dropped
  // unanswered: it is sent once more, on a new connection.
  int before = requestsSoFar();
  ASSERT_FALSE(downloadFile(dir_.file("armed"), url("/arm-drop")));
  base::Error err = downloadFile(dir_.file("out"), url("/file/1000"));
  EXPECT_FALSE(err) << err.text();
  EXPECT_TRUE(readFile(dir_.file("out")) == pattern(1000));
  EXPECT_EQ(requestsSoFar(), before + 1 + 1 + 2);

  // On a new connection: no second attempt.
  before = requestsSoFar();
  fetch::http::test_hooks::setProxyEnvironment({});  // drops the idle connections
  err = downloadFile(dir_.file("out"), url("/drop"));
  EXPECT_EQ(err.text(), "Get \"" + url("/drop") + "\": Empty reply from server");
  EXPECT_EQ(requestsSoFar(), before + 1 + 1);
}

// A full disk, by a file size limit on the download tool's process.
TEST_F(DownloadTest, AWriteFailureKeepsTheBytesWritten) {
  std::string file = dir_.file("big");
  auto r = testenv::run({MARIVOLTA_DOWNLOAD_TOOL, url("/file/100000"), file}, {}, 50000);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.stderrText, "write " + file + ": File too large\n");
  EXPECT_TRUE(readFile(file) == pattern(50000)) << readFile(file).size();
}

// Too few file descriptors, for the socket or for the file of trusted certificates: the line
// names that, and never blames the server's certificate. The download tool runs under each
// limit (prlimit) from one where nothing can be opened to one where the download succeeds.
TEST_F(DownloadTest, TooFewFileDescriptorsAreNamedAsTheCause) {
  const std::string prlimit = testenv::findProgram("prlimit");
  if (prlimit.empty()) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  const std::string file = dir_.file("fd");
  const std::string prefix = "Get \"" + url("/file/100") + "\": ";
  const std::string tooMany = ": Too many open files\n";
  bool trustStoreNamed = false, succeeded = false;
  for (int limit = 3; limit <= 16 && !succeeded; ++limit) {
    SCOPED_TRACE("at most " + std::to_string(limit) + " file descriptors");
    auto r = testenv::run(
        {prlimit, "--nofile=" + std::to_string(limit), MARIVOLTA_DOWNLOAD_TOOL, url("/file/100"), file});
    if (r.exitStatus == 0) {
      succeeded = true;
      EXPECT_TRUE(readFile(file) == pattern(100));
      continue;
    }
    // Too few for the dynamic loader to open the tool's libraries: not the tool's turn yet.
    if (r.exitStatus == 127 && r.stderrText.find("error while loading shared libraries") != std::string::npos)
      continue;
    EXPECT_EQ(r.exitStatus, 1);
    const bool socket = r.stderrText == prefix + "socket" + tooMany;
    const bool trustStore = r.stderrText.starts_with(prefix + "cannot read the trusted certificates: open ") &&
                            r.stderrText.ends_with(tooMany);
    EXPECT_TRUE(socket || trustStore || r.stderrText == "open " + file + tooMany) << r.stderrText;
    trustStoreNamed = trustStoreNamed || trustStore;
  }
  EXPECT_TRUE(succeeded);
  EXPECT_TRUE(trustStoreNamed);
}

TEST_F(DownloadTest, TheToolReportsOnStandardError) {
  std::string file = dir_.file("t");
  auto ok = testenv::run({MARIVOLTA_DOWNLOAD_TOOL, url("/file/100"), file, hexOf(sha256Of(pattern(100)))});
  EXPECT_EQ(ok.exitStatus, 0);
  EXPECT_EQ(ok.stderrText, "");
  auto bad = testenv::run({MARIVOLTA_DOWNLOAD_TOOL, url("/respond?status=404%20Not%20Found"), file});
  EXPECT_EQ(bad.exitStatus, 1);
  EXPECT_EQ(bad.stderrText, "bad status: 404 Not Found\n");
}

// HTTP/2 responses carry no reason phrase: the text is the code and the standard phrase.
class Http2Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string nghttpd = testenv::findProgram("nghttpd");
    if (nghttpd.empty()) return;
    setenv("SSL_CERT_FILE", (testenv::certDir() + "/ca.pem").c_str(), 1);
    fetch::http::test_hooks::setProxyEnvironment({});
    docs_ = std::make_unique<testenv::TempDir>();
    writeFile(docs_->file("f.bin"), pattern(300000));
    port_ = testenv::freePort();
    std::string certs = testenv::certDir();
    server_ = std::make_unique<testenv::Child>(
        std::vector<std::string>{nghttpd, "-a", "127.0.0.1", "-d", docs_->path(), std::to_string(port_),
                                 certs + "/server.key", certs + "/server.pem"});
    ASSERT_TRUE(testenv::waitForPort(port_));
  }
  static void TearDownTestSuite() {
    server_.reset();
    docs_.reset();
  }
  void SetUp() override { MARIVOLTA_NEED(server_, "nghttpd not installed"); }
  static std::string url(const std::string& path) { return "https://127.0.0.1:" + std::to_string(port_) + path; }

  static inline std::unique_ptr<testenv::TempDir> docs_;
  static inline std::unique_ptr<testenv::Child> server_;
  static inline int port_ = 0;
  testenv::TempDir dir_;
};

TEST_F(Http2Test, StatusTextAndBody) {
  std::string file = dir_.file("out");
  writeFile(file, "old");
  EXPECT_EQ(downloadFile(file, url("/missing")).text(), "bad status: 404 Not Found");
  EXPECT_EQ(readFile(file), "");
  base::Error err = downloadFile(file, url("/f.bin"), sha256Of(pattern(300000)));
  EXPECT_FALSE(err) << err.text();
  EXPECT_TRUE(readFile(file) == pattern(300000));
}

}  // namespace
