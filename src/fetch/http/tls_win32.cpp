// Windows only: certificates are checked by the system against its trusted roots (Schannel).
// Before any header that brings <curl/curl.h>, which includes <windows.h> on its own: the API
// then comes in the one lean form of every back end (NOMINMAX, WIN32_LEAN_AND_MEAN).
#include "platform/win32_api.h"
// After it.
#include <string_view>
#include <vector>

#include "fetch/http/tls.h"

namespace fetch::http {

TlsSettings tlsSettings() {
  TlsSettings s;
  // Schannel has TLS 1.3 only from Windows 11 / Server 2022 on, and curl refuses a maximum of
  // 1.3 on older systems instead of using 1.2. Its default maximum is the highest the system
  // has: 1.3 where there is one, 1.2 on Windows 10.
  s.maxVersion = TlsVersion::systemHighest;
  return s;
}

void applyTlsTrust(CURL* easy) {
  // An unreachable revocation server must not stop a download.
  const long options = CURLSSLOPT_NATIVE_CA | CURLSSLOPT_REVOKE_BEST_EFFORT;
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, options);
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_OPTIONS, options);
}

void watchTlsStream(CURL*) {}

bool tlsStreamBrokeOff(CURLcode result, std::string_view curlText) {
  // The build's Schannel takes a close at a record's end as the stream's end; a close inside a
  // record it fails with this text (curl-schannel-close-ends-stream.patch).
  return result == CURLE_RECV_ERROR && curlText == "schannel: server closed abruptly (missing close_notify)";
}

std::vector<test_hooks::TlsContextChecks> test_hooks::tlsContextsBuilt() { return {}; }

}  // namespace fetch::http
