#pragma once
// The fixture of the download suites that talk to the scripted server of
// tests/support/https_server.py on 127.0.0.1.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fetch/http/client.h"
#include "fetch/http/client_test_hooks.h"
#include "support/https_test_env.h"

namespace testenv {

/// One scripted server for the whole suite, reached through the test CA (SSL_CERT_FILE), with
/// direct connections whatever proxy the developer's environment names. Every test starts with
/// the default time limits; the proxy settings and time limits a test sets are undone after it.
/// A suite that needs more of the server (extra certificates) or of the suite calls
/// `startServer` from its own SetUpTestSuite.
class ScriptedServerTest : public ::testing::Test {
 protected:
  static void startServer(const std::vector<std::string>& extraCerts = {}) {
    setenv("SSL_CERT_FILE", (certDir() + "/ca.pem").c_str(), 1);
    fetch::http::test_hooks::setProxyEnvironment({});
    server_ = std::make_unique<HttpsServer>(extraCerts);
  }
  static void SetUpTestSuite() { startServer(); }
  static void TearDownTestSuite() {
    server_.reset();
    fetch::http::test_hooks::setProxyEnvironment({});
    fetch::http::test_hooks::setTimeLimits({});
  }
  void SetUp() override { fetch::http::test_hooks::setTimeLimits({}); }
  void TearDown() override {
    fetch::http::test_hooks::setProxyEnvironment({});
    fetch::http::test_hooks::setTimeLimits({});
  }

  /// The address of `path` on the server's `listener` ("plain" is http, the others https).
  static std::string url(const std::string& path, const std::string& listener = "tls") {
    std::string scheme = listener == "plain" ? "http" : "https";
    return scheme + "://127.0.0.1:" + std::to_string(server_->port(listener)) + path;
  }

  static inline std::unique_ptr<HttpsServer> server_;
};

}  // namespace testenv
