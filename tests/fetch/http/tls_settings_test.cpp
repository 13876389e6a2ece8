// The TLS checks that the client applies, read from the client itself on each system. They
// are stated as a value because Wine's Schannel verifies no certificate at all: under Wine a
// client that skipped the checks would pass every download test.
#include <gtest/gtest.h>

#include "fetch/http/client.h"

namespace {

TEST(TlsSettings, ThePeerAndItsNameAreVerifiedFromTls12On) {
  const fetch::http::TlsSettings s = fetch::http::test_hooks::appliedTlsSettings();
  EXPECT_TRUE(s.verifyPeer);
  EXPECT_TRUE(s.verifyHost);
  EXPECT_EQ(s.minVersion, fetch::http::TlsVersion::tls1_2);
  EXPECT_NE(s.maxVersion, fetch::http::TlsVersion::tls1_2);  // 1.3 wherever the system has it
}

}  // namespace
