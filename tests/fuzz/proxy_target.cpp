// Fuzz target: the proxy settings and the choice made from them.
// Input, one field per line: HTTP_PROXY, HTTPS_PROXY, NO_PROXY, REQUEST_METHOD, the request
// address, and (everything after) a text for the address and name helpers.
//   - a parsed proxy value reads back to the same address from its written form, with a
//     lower-case scheme and a numeric port;
//   - the choice is the configured proxy of the request's scheme or a direct connection;
//     never a proxy for localhost, a loopback address or with NO_PROXY "*"; the CGI refusal
//     only for http requests with an http proxy set;
//   - parseIp accepts exactly what the C library's inet_pton accepts, with the same bytes;
//   - asciiHostName gives ASCII, keeps the labels, and changes nothing the second time.

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "fetch/http/proxy.h"

namespace fuzz {
namespace {

namespace proxy = fetch::http::proxy;

std::string lowered(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string describe(const std::optional<proxy::Address>& a) {
  if (!a) return "none";
  return "{scheme " + shown(a->scheme) + ", user " + shown(a->user) + ", password " + shown(a->password) +
         (a->hasUserinfo ? ", with userinfo" : "") + ", host " + shown(a->host) + ", port " + shown(a->port) +
         ", text " + shown(a->text) + "}";
}

bool same(const proxy::Address& a, const proxy::Address& b) {
  return a.scheme == b.scheme && a.user == b.user && a.password == b.password && a.hasUserinfo == b.hasUserinfo &&
         a.host == b.host && a.port == b.port && a.text == b.text;
}

void checkValue(std::string_view value) {
  const auto a = proxy::parseProxyValue(value);
  if (!a) return;
  const std::string what = "parseProxyValue(" + shown(value) + ") = " + describe(a);
  FUZZ_CHECK(a->scheme == lowered(a->scheme), what);
  FUZZ_CHECK(std::all_of(a->port.begin(), a->port.end(), [](char c) { return c >= '0' && c <= '9'; }), what);
  const auto again = proxy::parseProxyValue(a->text);
  FUZZ_CHECK(again && same(*a, *again), what + ", but its text reads back as " + describe(again));
}

void checkChoice(const proxy::Environment& env, std::string_view url) {
  const auto target = proxy::originOf(url);
  if (!target) return;
  const proxy::Chooser chooser(env);
  const auto choice = chooser.choose(*target);
  const std::string what = "choose(" + shown(url) + ") with HTTP_PROXY " + shown(env.httpProxy) +
                           ", HTTPS_PROXY " + shown(env.httpsProxy) + ", NO_PROXY " + shown(env.noProxy) +
                           (env.cgi ? ", CGI" : "");
  const auto httpProxy = proxy::parseProxyValue(env.httpProxy);
  if (!choice) {
    FUZZ_CHECK(target->scheme == "http" && env.cgi && httpProxy, what + ": " + choice.error().text());
    FUZZ_CHECK(choice.error().text() == "refusing to use HTTP_PROXY value in CGI environment", what);
    return;
  }
  const std::optional<proxy::Address>& chosen = *choice;
  if (!chosen) return;
  FUZZ_CHECK(target->scheme == "http" || target->scheme == "https", what + " = " + describe(chosen));
  const auto configured = proxy::parseProxyValue(target->scheme == "https" ? env.httpsProxy : env.httpProxy);
  FUZZ_CHECK(configured && same(*configured, *chosen), what + " = " + describe(chosen));
  FUZZ_CHECK(lowered(target->host) != "localhost", what + " = " + describe(chosen));
  FUZZ_CHECK(env.noProxy != "*", what + " = " + describe(chosen));
  unsigned char ip[16];
  const std::string host = target->host.substr(0, target->host.find('%'));
  if (proxy::parseIp(host, ip)) {
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const bool loopback = (std::memcmp(ip, mapped, 12) == 0 && ip[12] == 127) || std::memcmp(ip, one, 16) == 0;
    FUZZ_CHECK(!loopback, what + " = " + describe(chosen));
  }
}

void checkIp(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return;
  const std::string s(text);
  unsigned char ours[16];
  const bool parsed = proxy::parseIp(text, ours);
  unsigned char v4[4], v6[16];
  unsigned char theirs[16];
  bool reference = false;
  if (inet_pton(AF_INET, s.c_str(), v4) == 1) {
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    std::memcpy(theirs, mapped, 12);
    std::memcpy(theirs + 12, v4, 4);
    reference = true;
  } else if (inet_pton(AF_INET6, s.c_str(), v6) == 1) {
    std::memcpy(theirs, v6, 16);
    reference = true;
  }
  FUZZ_CHECK(parsed == reference, "parseIp(" + shown(text) + ") " + (parsed ? "accepts" : "refuses") +
                                      " what inet_pton " + (reference ? "accepts" : "refuses"));
  if (parsed) FUZZ_CHECK(std::memcmp(ours, theirs, 16) == 0, "parseIp(" + shown(text) + ") gives other bytes");
}

void checkHostName(std::string_view host) {
  const std::string a = proxy::asciiHostName(host);
  const std::string what = "asciiHostName(" + shown(host) + ") = " + shown(a);
  FUZZ_CHECK(std::all_of(a.begin(), a.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }), what);
  FUZZ_CHECK(std::count(a.begin(), a.end(), '.') == std::count(host.begin(), host.end(), '.'), what);
  FUZZ_CHECK(proxy::asciiHostName(a) == a, what);
}

}  // namespace

int proxyOne(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> fields;
  while (fields.size() < 5) {
    const size_t end = input.find('\n');
    fields.push_back(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  const std::string_view text = input;

  proxy::Environment env;
  env.httpProxy = std::string(fields[0]);
  env.httpsProxy = std::string(fields[1]);
  env.noProxy = std::string(fields[2]);
  env.cgi = !fields[3].empty();
  checkValue(fields[0]);
  checkValue(fields[1]);
  checkValue(text);
  checkChoice(env, fields[4]);
  checkIp(text);
  checkHostName(text);
  return 0;
}

}  // namespace fuzz

#ifndef MARIVOLTA_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::proxyOne(data, size); }
#endif
