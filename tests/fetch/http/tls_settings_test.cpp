// The TLS checks as the client's handle really got them: the options libcurl accepted, on each
// system, and on Linux the TLS contexts that libcurl built from them for a connection, read from
// OpenSSL. Wine's Schannel verifies no certificate at all: under Wine a client that skipped the
// checks would pass every download test, so the options are read back there too.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <map>

#include "fetch/http/client.h"
#include "fetch/http/client_test_hooks.h"
#include "fetch/http/tls.h"

#ifndef _WIN32
#include <openssl/ssl.h>

#include "fetch/download.h"
#include "fetch/scripted_server_test.h"
#endif

namespace {

TEST(TlsSettings, TheHandleVerifiesThePeerAndItsNameFromTls12On) {
  std::map<int, long> set;
  for (const auto& [option, value] : fetch::http::test_hooks::tlsOptionsSet()) set[option] = value;
#ifdef _WIN32
  // Schannel has no TLS 1.3 before Windows 11: the highest the system has.
  const long versions = CURL_SSLVERSION_TLSv1_2 | CURL_SSLVERSION_MAX_DEFAULT;
#else
  const long versions = CURL_SSLVERSION_TLSv1_2 | CURL_SSLVERSION_MAX_TLSv1_3;
#endif
  const std::map<int, long> want = {
      {CURLOPT_SSLVERSION, versions},    {CURLOPT_PROXY_SSLVERSION, versions}, {CURLOPT_SSL_VERIFYPEER, 1},
      {CURLOPT_PROXY_SSL_VERIFYPEER, 1}, {CURLOPT_SSL_VERIFYHOST, 2},          {CURLOPT_PROXY_SSL_VERIFYHOST, 2},
  };
  EXPECT_EQ(set, want);
}

#ifndef _WIN32
class TlsContextTest : public testenv::ScriptedServerTest {};

// Through an https proxy to an https server: both TLS contexts that libcurl built verify the
// chain and speak TLS 1.2 and 1.3 only. (The host name is checked by libcurl after the handshake,
// outside the context: the download tests' "wrong host" rows show it.)
TEST_F(TlsContextTest, BothContextsOfAConnectionVerifyThePeerFromTls12To13) {
  const std::string port = std::to_string(server_->port("tls"));
  fetch::http::proxy::Environment env;
  env.httpsProxy = "https://127.0.0.1:" + port;
  fetch::http::test_hooks::setProxyEnvironment(env);
  fetch::http::test_hooks::tlsContextsBuilt();  // forgets earlier connections'
  testenv::TempDir dir;
  base::Error err = downloadFile(dir.file("out"), "https://mirror.test:" + port + "/file/10");
  ASSERT_FALSE(err) << err.text();
  const auto built = fetch::http::test_hooks::tlsContextsBuilt();
  ASSERT_EQ(built.size(), 2u);  // the proxy's, then the server's
  for (const auto& c : built) {
    EXPECT_TRUE(c.verifyPeer);
    EXPECT_EQ(c.minVersion, TLS1_2_VERSION);
    EXPECT_EQ(c.maxVersion, TLS1_3_VERSION);
  }
}
#endif

}  // namespace
