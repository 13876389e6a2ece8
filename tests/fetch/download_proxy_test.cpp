// Downloads through real proxies on 127.0.0.1: tinyproxy (CONNECT with Basic credentials,
// and a CONNECT it refuses) and microsocks (SOCKS5 with user name and password).
//
// "localhost" and loopback addresses never go through a proxy, so the requests name the
// test server "mirror.test". The test process cannot resolve that name, which shows that a
// request did not go direct; the proxies resolve it to 127.0.0.1 through a small resolver
// preloaded into them (tests/support/proxy_resolver_shim.c), and the server's certificate
// names it.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "fetch/download.h"
#include "fetch/http/client.h"
#include "fetch/http/client_test_hooks.h"
#include "fetch/scripted_server_test.h"
#include "support/https_test_env.h"
#include "support/require.h"

namespace {

namespace proxy = fetch::http::proxy;

using testenv::pattern;
using testenv::readFile;

proxy::Environment env(const std::string& httpProxy, const std::string& httpsProxy,
                       const std::string& noProxy = "", bool cgi = false) {
  proxy::Environment e;
  e.httpProxy = httpProxy;
  e.httpsProxy = httpsProxy;
  e.noProxy = noProxy;
  e.cgi = cgi;
  return e;
}

class ProxyDownloadTest : public testenv::ScriptedServerTest {
 protected:
  static void SetUpTestSuite() {
    const std::string tinyproxyProgram = testenv::findProgram("tinyproxy");
    const std::string microsocksProgram = testenv::findProgram("microsocks");
    if (tinyproxyProgram.empty() || microsocksProgram.empty()) return;
    startServer();
    dir_ = std::make_unique<testenv::TempDir>();
    const std::map<std::string, std::string> preload = {{"LD_PRELOAD", MARIVOLTA_PROXY_SHIM}};

    tinyproxyPort_ = testenv::freePort();
    std::ofstream(dir_->file("tinyproxy.conf"))
        << "Port " << tinyproxyPort_ << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\nAllow 127.0.0.1\n"
        << "BasicAuth user secret\n"
        // CONNECT only to the TLS listener: any other port is refused.
        << "ConnectPort " << server_->port("tls") << "\n"
        << "LogFile \"" << dir_->file("tinyproxy.log") << "\"\nLogLevel Error\n";
    tinyproxy_ = std::make_unique<testenv::Child>(
        std::vector<std::string>{tinyproxyProgram, "-d", "-c", dir_->file("tinyproxy.conf")}, preload);

    socksPort_ = testenv::freePort();
    socks_ = std::make_unique<testenv::Child>(
        std::vector<std::string>{microsocksProgram, "-i", "127.0.0.1", "-p", std::to_string(socksPort_), "-u",
                                 "user", "-P", "secret"},
        preload);
    ASSERT_TRUE(testenv::waitForPort(tinyproxyPort_));
    ASSERT_TRUE(testenv::waitForPort(socksPort_));
  }
  static void TearDownTestSuite() {
    socks_.reset();
    tinyproxy_.reset();
    ScriptedServerTest::TearDownTestSuite();
    dir_.reset();
  }
  void SetUp() override {
    MARIVOLTA_NEED(server_, "tinyproxy or microsocks not installed");
    ScriptedServerTest::SetUp();
  }

  static std::string mirror(const std::string& path, const std::string& listener = "tls") {
    std::string scheme = listener == "plain" ? "http" : "https";
    return scheme + "://mirror.test:" + std::to_string(server_->port(listener)) + path;
  }
  static std::string local(const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(server_->port("tls")) + path;
  }
  static std::string tinyproxy(const std::string& credentials = "user:secret@") {
    return "http://" + credentials + "127.0.0.1:" + std::to_string(tinyproxyPort_);
  }
  static std::string httpsProxy() {
    return "https://user:secret@127.0.0.1:" + std::to_string(server_->port("tls"));
  }
  static std::string socks(const std::string& credentials = "user:secret@") {
    return "socks5://" + credentials + "127.0.0.1:" + std::to_string(socksPort_);
  }

  static inline std::unique_ptr<testenv::TempDir> dir_;
  static inline std::unique_ptr<testenv::Child> tinyproxy_, socks_;
  static inline int tinyproxyPort_ = 0, socksPort_ = 0;
  testenv::TempDir out_;
};

TEST_F(ProxyDownloadTest, ProxiesCarryTheDownload) {
  struct Case {
    const char* name;
    proxy::Environment env;
  } cases[] = {
      {"CONNECT with Basic credentials", env("", tinyproxy(), "", false)},
      {"SOCKS5 with user name and password", env("", socks(), "", false)},
      // A scheme that is none of http, https and socks5 names an http proxy.
      {"an unknown scheme read as http",
       env("", "socks5h://user:secret@127.0.0.1:" + std::to_string(tinyproxyPort_))},
      {"https requests are not affected by the CGI guard", env(tinyproxy(), tinyproxy(), "", true)},
      // TLS inside TLS: the scripted server is the proxy and tunnels to itself.
      {"CONNECT through an https proxy", env("", httpsProxy(), "", false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fetch::http::test_hooks::setProxyEnvironment(c.env);
    std::string file = out_.file("out");
    base::Error err = downloadFile(file, mirror("/file/300000"));
    EXPECT_FALSE(err) << err.text();
    EXPECT_TRUE(readFile(file) == pattern(300000));
    // The credentials are the proxy's: the server never sees them.
    ASSERT_FALSE(downloadFile(file, mirror("/echo")));
    EXPECT_EQ(readFile(file).find("Proxy-Authorization"), std::string::npos);
    EXPECT_EQ(readFile(file).find("Authorization"), std::string::npos);
  }
}

TEST_F(ProxyDownloadTest, WhatTheProxyRefusesEndsTheRequest) {
  fetch::http::TimeLimits shortConnect;
  shortConnect.proxyConnect = std::chrono::milliseconds(300);
  const std::string silent = "http://127.0.0.1:" + std::to_string(server_->port("silent"));
  // tinyproxy tunnels to the TLS listener's port only.
  const std::string refused = "https://mirror.test:" + std::to_string(server_->port("plain")) + "/file/10";
  // The scripted server as a proxy that refuses every CONNECT, with a reason phrase or without.
  const std::string refuser = "http://127.0.0.1:" + std::to_string(server_->port("plain"));
  struct Case {
    proxy::Environment env;
    std::string url;
    std::string error;  // the beginning of the text
    fetch::http::TimeLimits limits = {};
  } cases[] = {
      // The proxy's reason phrase is the cause.
      {env("", tinyproxy("user:wrong@"), "", false), mirror("/file/10"),
       "Get \"" + mirror("/file/10") + "\": Unauthorized"},
      {env("", tinyproxy(), "", false), refused, "Get \"" + refused + "\": Access violation"},
      {env("", refuser, "", false), "https://other.test/x", "Get \"https://other.test/x\": Go Away"},
      {env("", refuser, "", false), "https://bare.test/x", "Get \"https://bare.test/x\": unknown status code"},
      {env("", socks("user:wrong@"), "", false), mirror("/file/10"), "Get \"" + mirror("/file/10") + "\": "},
      {env("", silent, "", false), mirror("/file/10"),
       "Get \"" + mirror("/file/10") + "\": proxyconnect: no answer to CONNECT within 300 ms", shortConnect},
      {env(tinyproxy(), "", "", true), mirror("/file/10", "plain"),
       "Get \"" + mirror("/file/10", "plain") + "\": refusing to use HTTP_PROXY value in CGI environment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    fetch::http::test_hooks::setProxyEnvironment(c.env);
    fetch::http::test_hooks::setTimeLimits(c.limits);
    std::string file = out_.file("out");
    base::Error err = downloadFile(file, c.url);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.text().rfind(c.error, 0), 0u) << err.text();
    EXPECT_EQ(readFile(file), "");
  }
}

TEST_F(ProxyDownloadTest, ExceptionsAndLoopbackGoDirect) {
  const std::string silent = "http://127.0.0.1:" + std::to_string(server_->port("silent"));
  // A proxy that never responds: any request that used it would hang until the test's end.
  struct Case {
    proxy::Environment env;
    std::string url;
    bool direct;  // true: reaches the server; false: fails on name lookup, so was sent direct
  } cases[] = {
      {env("", silent, "*", false), mirror("/file/10"), false},
      {env("", silent, "other.test,.test", false), mirror("/file/10"), false},
      {env(silent, "", "", false), mirror("/file/10"), false},  // only HTTP_PROXY: https goes direct
      {env("", silent, "", false), local("/file/10"), true},
      {env("", silent, "", false), "https://localhost:" + std::to_string(server_->port("tls")) + "/file/10", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " NO_PROXY=" + c.env.noProxy);
    fetch::http::test_hooks::setProxyEnvironment(c.env);
    std::string file = out_.file("out");
    base::Error err = downloadFile(file, c.url);
    if (c.direct) {
      EXPECT_FALSE(err) << err.text();
      EXPECT_TRUE(readFile(file) == pattern(10));
    } else {
      EXPECT_EQ(err.text(), "Get \"" + c.url + "\": Could not resolve host: mirror.test");
    }
  }
}

// The variables as the installer meets them: read from the environment of a fresh process.
TEST_F(ProxyDownloadTest, TheEnvironmentNamesTheProxy) {
  const std::string bare = "user:secret@127.0.0.1:" + std::to_string(tinyproxyPort_);
  const std::map<std::string, std::string> cases[] = {
      {{"HTTPS_PROXY", bare}},                              // host and port alone: an http proxy
      {{"HTTPS_PROXY", ""}, {"https_proxy", tinyproxy()}},  // empty upper case: the lower case counts
      {{"https_proxy", socks()}, {"NO_PROXY", "elsewhere.test"}},
  };
  for (const auto& env : cases) {
    SCOPED_TRACE(env.begin()->second);
    std::string file = out_.file("tool");
    auto r = testenv::run({MARIVOLTA_DOWNLOAD_TOOL, mirror("/file/1000"), file}, env);
    EXPECT_EQ(r.exitStatus, 0) << r.stderrText;
    EXPECT_TRUE(readFile(file) == pattern(1000));
  }
}

}  // namespace
