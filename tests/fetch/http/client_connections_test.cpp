// The client's connections between requests: how long an idle one stays reusable and the TCP
// keep-alive of its socket, read back from the socket itself. Against the scripted server of
// tests/support/https_server.py on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "fetch/download.h"
#include "fetch/http/client.h"
#include "fetch/http/client_test_hooks.h"
#include "fetch/scripted_server_test.h"
#include "support/https_test_env.h"

namespace {

using testenv::readFile;

class ClientConnectionTest : public testenv::ScriptedServerTest {
 protected:
  // How many connections the tls listener has accepted, asked on the client's next connection.
  int connections() {
    const std::string file = dir_.file("n");
    base::Error err = downloadFile(file, url("/connections"));
    EXPECT_FALSE(err) << err.text();
    return std::stoi(readFile(file));
  }

  testenv::TempDir dir_;
};

// An idle connection is reused within the idle age and not after it. libcurl counts idle time
// in whole seconds and drops a connection only once that count exceeds the age: with an age of
// 1 s, a connection idle for 2 s or more is gone.
TEST_F(ClientConnectionTest, AnIdleConnectionIsReusedWithinTheIdleAgeOnly) {
  EXPECT_EQ(fetch::http::TimeLimits().idle, std::chrono::seconds(90));  // the installer's
  fetch::http::TimeLimits shortIdle;
  shortIdle.idle = std::chrono::seconds(1);
  fetch::http::test_hooks::setProxyEnvironment({});  // no idle connection from before
  fetch::http::test_hooks::setTimeLimits(shortIdle);
  const int first = connections();
  EXPECT_EQ(connections(), first);  // reused at once
  const auto idleSince = std::chrono::steady_clock::now();
  std::this_thread::sleep_until(idleSince + std::chrono::milliseconds(2200));
  EXPECT_EQ(connections(), first + 1);
}

// Keep-alive is on for every connection, the first probe after 30 s of silence and the next
// ones 30 s apart, as the socket of an idle connection reports.
TEST_F(ClientConnectionTest, AConnectionsSocketProbesAfterThirtySecondsOfSilence) {
  fetch::http::test_hooks::setProxyEnvironment({});
  const std::string file = dir_.file("f");
  base::Error err = downloadFile(file, url("/file/10"));
  ASSERT_FALSE(err) << err.text();
  const auto sockets = fetch::http::test_hooks::keepAliveOfLastSockets();
  ASSERT_EQ(sockets.size(), 1u);
  EXPECT_TRUE(sockets[0].on);
  EXPECT_EQ(sockets[0].idleSeconds, 30);
  EXPECT_EQ(sockets[0].intervalSeconds, 30);
}

}  // namespace
