/*
 * Turns the proxy environment into a choice for each request. environmentFromProcess takes a
 * snapshot of the variables. Chooser's constructor parses the two proxy values through
 * parseProxyValue and splits the no-proxy list into IP-prefix rules and domain-suffix rules.
 * choose picks a proxy by the origin's scheme and then drops it when exempt matches the origin.
 * Addresses are compared as 16 bytes, with IPv4 in IPv4-mapped form, so one prefix test covers
 * both families. Names are compared in lower-case ASCII form with non-ASCII labels as Punycode, so
 * a rule and a host written in either form meet.
 */
#include "fetch/http/proxy.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/text.h"

namespace fetch::http::proxy {
namespace {

// True for an empty view too, so an empty port, left when no colon was given, passes the port
// check in parseAddress.
bool isDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string getenvAny(const char* upper, const char* lowerName) {
  for (const char* name : {upper, lowerName}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return {};
}

// Decodes each %XY escape into one byte. Returns nullopt when a '%' lacks two following characters
// or they are not hex digits, as in "a%2" or "%zz".
std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // For "%4" (size 2, i 0) this rejects; for "%41" (size 3) it reads '4' and '1' and appends
    // 'A'.
    if (i + 2 >= s.size()) return std::nullopt;
    int h = base::text::hexValue(s[i + 1]), l = base::text::hexValue(s[i + 2]);
    if (h < 0 || l < 0) return std::nullopt;
    out += static_cast<char>(h * 16 + l);
    i += 2;
  }
  return out;
}

// Characters that may not appear in a host or user part as written.
bool badAuthorityChar(char c) {
  auto u = static_cast<unsigned char>(c);
  // Rejects space, control bytes, DEL and the listed delimiters; bytes 0x80 and above pass, so
  // UTF-8 host names get through.
  return u < 0x21 || u == 0x7f || std::strchr("\"<>\\^`{|}", c) != nullptr;
}

// Parses "scheme:..." as an absolute address with an authority. nullopt when it does not
// parse; an Address whose host is empty when the scheme has no "//" part (an opaque form
// such as "proxy.example:3128", which reads as scheme "proxy.example").
std::optional<Address> parseAddress(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return std::nullopt;
  size_t colon = 0;
  while (colon < s.size() && s[colon] != ':') {
    char c = s[colon];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.';
    if (!ok) return std::nullopt;
    ++colon;
  }
  if (colon == s.size()) return std::nullopt;
  Address a;
  a.scheme = base::text::toLower(s.substr(0, colon));
  std::string_view rest = s.substr(colon + 1);
  // The opaque form is kept verbatim; only bytes below 0x20 are rejected, so a space passes here
  // but not in the tail check further down.
  if (rest.substr(0, 2) != "//") {
    if (std::any_of(rest.begin(), rest.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      return std::nullopt;
    }
    a.text = std::string(s);
    return a;
  }
  rest.remove_prefix(2);
  // The authority ends at the first '/', '?' or '#'. The tail keeps that delimiter and is copied
  // into text unchanged.
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  // The last '@' ends the user information, and its first ':' splits user from password, so
  // "u:p@x@h" gives user "u", password "p@x" and host "h". Without a ':' the password is empty.
  size_t at = authority.rfind('@');
  std::string_view userinfo;
  if (at != std::string_view::npos) {
    userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    a.hasUserinfo = true;
    size_t c = userinfo.find(':');
    auto user = percentDecode(userinfo.substr(0, c));
    auto pass = percentDecode(c == std::string_view::npos ? std::string_view{} : userinfo.substr(c + 1));
    if (!user || !pass) return std::nullopt;
    // The raw user information is checked, not the decoded one, so "%20" in a password passes
    // while a literal space fails.
    if (std::any_of(userinfo.begin(), userinfo.end(), badAuthorityChar)) return std::nullopt;
    a.user = *user;
    a.password = *pass;
  }
  std::string_view host = authority, port;
  // After ']' only nothing or ':' with a port may follow, so "[::1]x" and "[::1]:" both fail.
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    // Brackets hold an IPv6 address, never another bracket.
    if (host.find('[') != std::string_view::npos) return std::nullopt;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else if (size_t c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
    // A colon with no port after it, as in "http://host://x", is no proxy address.
    if (port.empty()) return std::nullopt;
  }
  // An empty port passes here and means none was given; endpointOf later supplies the scheme's
  // default.
  if (!isDigits(port)) return std::nullopt;
  // The host must percent-decode cleanly, but it is stored as written.
  if (std::any_of(host.begin(), host.end(), badAuthorityChar) || !percentDecode(host)) return std::nullopt;
  // A colon in the host is allowed only in the bracketed form. Whenever the host holds a colon,
  // authority is non-empty, so reading authority[0] is in range.
  if (host.find(':') != std::string_view::npos && authority[0] != '[') return std::nullopt;
  if (std::any_of(tail.begin(), tail.end(), [](char c) { return static_cast<unsigned char>(c) < 0x21; })) {
    return std::nullopt;
  }
  a.host = std::string(host);
  a.port = std::string(port);
  a.text = a.scheme + "://";
  if (a.hasUserinfo) a.text += std::string(userinfo) + "@";
  a.text += (a.host.find(':') != std::string::npos) ? "[" + a.host + "]" : a.host;
  if (!a.port.empty()) a.text += ":" + a.port;
  a.text += std::string(tail);
  return a;
}

bool knownScheme(const std::string& s) { return s == "http" || s == "https" || s == "socks5"; }

bool parseIpv4(std::string_view s, unsigned char out[4]) {
  for (int i = 0; i < 4; ++i) {
    size_t dot = s.find('.');
    std::string_view part = s.substr(0, dot);
    if (part.empty() || part.size() > 3 || !isDigits(part)) return false;
    if (part.size() > 1 && part[0] == '0') return false;
    int v = std::atoi(std::string(part).c_str());
    if (v > 255) return false;
    out[i] = static_cast<unsigned char>(v);
    if (i < 3) {
      if (dot == std::string_view::npos) return false;
      s.remove_prefix(dot + 1);
    } else if (dot != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Collects up to eight 16-bit groups and records in gap the index where a single "::" stood. It
// then puts the groups before gap at the front and the rest at the back, with zeros between. For
// "1::2" the groups are {1,2} and gap is 1, giving {1,0,0,0,0,0,0,2}.
bool parseIpv6(std::string_view s, unsigned char out[16]) {
  uint16_t groups[8] = {};
  int count = 0, gap = -1;
  if (s.substr(0, 2) == "::") {
    gap = 0;
    s.remove_prefix(2);
  }
  while (!s.empty()) {
    if (count == 8) return false;
    size_t sep = s.find(':');
    std::string_view part = s.substr(0, sep);
    if (part.find('.') != std::string_view::npos) {
      unsigned char v4[4];
      if (sep != std::string_view::npos || count > 6 || !parseIpv4(part, v4)) return false;
      groups[count++] = static_cast<uint16_t>(v4[0] << 8 | v4[1]);
      groups[count++] = static_cast<uint16_t>(v4[2] << 8 | v4[3]);
      s = {};
      break;
    }
    if (part.empty() || part.size() > 4) return false;
    unsigned v = 0;
    for (char c : part) {
      int h = base::text::hexValue(c);
      if (h < 0) return false;
      v = v * 16 + static_cast<unsigned>(h);
    }
    groups[count++] = static_cast<uint16_t>(v);
    if (sep == std::string_view::npos) {
      s = {};
    } else if (s.substr(sep, 2) == "::") {
      if (gap >= 0) return false;
      gap = count;
      s.remove_prefix(sep + 2);
    } else {
      s.remove_prefix(sep + 1);
      if (s.empty()) return false;
    }
  }
  // Without "::" all eight groups are required; with it at least one must be elided, so
  // "1:2:3:4::5:6:7:8" fails.
  if (gap < 0 && count != 8) return false;
  if (gap >= 0 && count == 8) return false;
  uint16_t full[8] = {};
  int tailCount = gap < 0 ? 0 : count - gap;
  for (int i = 0; i < (gap < 0 ? count : gap); ++i) full[i] = groups[i];
  for (int i = 0; i < tailCount; ++i) full[8 - tailCount + i] = groups[gap + i];
  for (int i = 0; i < 8; ++i) {
    out[2 * i] = static_cast<unsigned char>(full[i] >> 8);
    out[2 * i + 1] = static_cast<unsigned char>(full[i] & 0xff);
  }
  return true;
}

bool isLoopback(const unsigned char ip[16]) {
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(ip, mapped, 12) == 0) return ip[12] == 127;
  for (int i = 0; i < 15; ++i) {
    if (ip[i] != 0) return false;
  }
  return ip[15] == 1;
}

// Compares whole bytes with memcmp, then the leftover high bits of the next byte under a mask. For
// bits 100 (an IPv4 /4 plus the 96-bit mapped prefix) it compares 12 bytes, then byte 12 under
// 0xf0.
bool prefixMatches(const unsigned char a[16], const unsigned char b[16], int bits) {
  int full = bits / 8, rest = bits % 8;
  if (std::memcmp(a, b, static_cast<size_t>(full)) != 0) return false;
  if (rest == 0) return true;
  auto mask = static_cast<unsigned char>(0xff << (8 - rest));
  return (a[full] & mask) == (b[full] & mask);
}

// Splits "host:port" or "[host]:port"; false when there is no port part.
bool splitHostPort(std::string_view s, std::string_view& host, std::string_view& port) {
  // "[::1]:" yields an empty port. Unbracketed text with two or more colons is a bare IPv6 address
  // and yields false, so "::1" is not split into ":" and "1".
  if (!s.empty() && s[0] == '[') {
    size_t close = s.find(']');
    if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':') return false;
    host = s.substr(1, close - 1);
    port = s.substr(close + 2);
    return true;
  }
  size_t c = s.rfind(':');
  if (c == std::string_view::npos) return false;
  if (s.substr(0, c).find(':') != std::string_view::npos) return false;
  host = s.substr(0, c);
  port = s.substr(c + 1);
  return true;
}

// RFC 3492 Punycode of one label's code points.
std::string punycode(const std::vector<uint32_t>& input) {
  // Writes the ASCII code points lowered, then a '-' if there were any. Each round takes the
  // smallest unhandled code point m, adds (m - n) times (handled + 1) to delta, and emits delta as
  // variable-length digits for each occurrence of m. For "bücher": output "bcher-", handled 5, m
  // 0xFC, delta 744 plus 1 for 'b' gives 745, emitted as 'k', 'v', 'a', so the result is
  // "bcher-kva".
  constexpr uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
  auto digit = [](uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); };
  auto adapt = [&](uint32_t delta, uint32_t points, bool first) {
    delta = first ? delta / damp : delta / 2;
    delta += delta / points;
    uint32_t k = 0;
    while (delta > ((base - tmin) * tmax) / 2) {
      delta /= base - tmin;
      k += base;
    }
    return k + (base - tmin + 1) * delta / (delta + skew);
  };
  std::string out;
  for (uint32_t c : input) {
    // Lowering here makes "Bücher" and "bücher" encode alike, since delta only counts positions.
    if (c < 0x80) out += base::text::toLower(static_cast<char>(c));
  }
  uint32_t basic = static_cast<uint32_t>(out.size()), handled = basic;
  if (basic > 0) out += '-';
  uint32_t n = 0x80, delta = 0, bias = 72;
  while (handled < input.size()) {
    uint32_t m = UINT32_MAX;
    for (uint32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    delta += (m - n) * (handled + 1);
    n = m;
    for (uint32_t c : input) {
      if (c < n) ++delta;
      if (c != n) continue;
      uint32_t q = delta;
      for (uint32_t k = base;; k += base) {
        uint32_t t = k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
        if (q < t) break;
        out += digit(t + (q - t) % (base - t));
        q = (q - t) / (base - t);
      }
      out += digit(q);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

// Malformed UTF-8 (a stray continuation byte, a cut or overlong sequence, a surrogate, a value
// past U+10FFFF) stands as U+FFFD, one per byte, so that no byte can turn into a basic character
// such as "." of another label.
std::vector<uint32_t> utf8CodePoints(std::string_view s) {
  constexpr uint32_t replacement = 0xfffd;
  std::vector<uint32_t> cps;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The length comes from the lead byte's high bits (110, 1110, 11110). Any other byte from 0x80
    // up, a lone continuation byte included, gets length 0 and is replaced.
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The lead byte keeps 7 - len payload bits: mask 0x1f for two bytes, 0x0f for three, 0x07 for
    // four.
    uint32_t cp = len <= 1 ? c : c & (0x7fu >> len);
    bool ok = len != 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto cont = static_cast<unsigned char>(s[i + k]);
      ok = (cont & 0xc0) == 0x80;
      cp = cp << 6 | (cont & 0x3fu);
    }
    static constexpr uint32_t shortest[5] = {0, 0, 0x80, 0x800, 0x10000};
    // For example, "\xC0\xAE" decodes to 0x2E, below the two-byte minimum 0x80, so each of its
    // bytes becomes U+FFFD.
    if (ok && len > 1) ok = cp >= shortest[len] && cp <= 0x10ffff && (cp < 0xd800 || cp > 0xdfff);
    cps.push_back(ok ? cp : replacement);
    i += ok ? len : 1;
  }
  return cps;
}

}  // namespace

// In CGI a client's Proxy request header reaches the program as HTTP_PROXY, so a set
// REQUEST_METHOD marks that environment for choose.
Environment environmentFromProcess() {
  Environment env;
  env.httpProxy = getenvAny("HTTP_PROXY", "http_proxy");
  env.httpsProxy = getenvAny("HTTPS_PROXY", "https_proxy");
  env.noProxy = getenvAny("NO_PROXY", "no_proxy");
  const char* method = std::getenv("REQUEST_METHOD");
  env.cgi = method && *method;
  return env;
}

std::optional<Address> parseProxyValue(std::string_view value) {
  if (value.empty()) return std::nullopt;
  auto first = parseAddress(value);
  if (!first || !knownScheme(first->scheme) || first->host.empty()) {
    if (auto withHttp = parseAddress("http://" + std::string(value))) return withHttp;
  }
  return first;
}

Endpoint endpointOf(const Address& proxy) {
  std::string scheme = "http", port = "80";
  if (proxy.scheme == "https") {
    scheme = "https";
    port = "443";
  } else if (proxy.scheme == "socks5") {
    scheme = "socks5h";
    port = "1080";
  }
  if (!proxy.port.empty()) port = proxy.port;
  const std::string host = proxy.host.find(':') != std::string::npos ? "[" + proxy.host + "]" : proxy.host;
  return {scheme + "://" + host + ":" + port, scheme == "socks5h"};
}

// Needs a non-empty scheme before "://" but does not check its characters, and drops user
// information at the last '@'. The host is percent-decoded when that succeeds, so
// "[fe80::1%25eth0]" gives "fe80::1%eth0", whose zone exempt then strips.
std::optional<Origin> originOf(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  Origin t;
  t.scheme = base::text::toLower(url.substr(0, sep));
  std::string_view authority = url.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    if (authority.size() > close + 1 && authority[close + 1] == ':') port = authority.substr(close + 2);
  } else if (size_t c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  auto decoded = percentDecode(host);
  t.host = decoded ? *decoded : std::string(host);
  t.port = std::string(port);
  if (t.port.empty()) t.port = t.scheme == "https" ? "443" : t.scheme == "http" ? "80" : "";
  return t;
}

bool parseIp(std::string_view text, unsigned char out[16]) {
  unsigned char v4[4];
  if (parseIpv4(text, v4)) {
    std::memset(out, 0, 10);
    out[10] = out[11] = 0xff;
    std::memcpy(out + 12, v4, 4);
    return true;
  }
  return parseIpv6(text, out);
}

// Splits on every '.' and keeps empty labels, so a leading dot survives. "Bücher.Example" gives
// "xn--bcher-kva.example".
std::string asciiHostName(std::string_view host) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t dot = host.find('.', start);
    std::string_view label =
        host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (std::all_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      out += base::text::toLower(label);
    } else {
      out += "xn--" + punycode(utf8CodePoints(label));
    }
    if (dot == std::string_view::npos) break;
    out += '.';
    start = dot + 1;
  }
  return out;
}

Chooser::Chooser(const Environment& env) : cgi_(env.cgi) {
  http_ = parseProxyValue(env.httpProxy);
  https_ = parseProxyValue(env.httpsProxy);
  std::string_view list = env.noProxy;
  while (!list.empty()) {
    size_t comma = list.find(',');
    // Entries are separated by commas, trimmed and lowered; empty ones are skipped.
    std::string entry = base::text::toLower(base::text::trim(list.substr(0, comma)));
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    if (entry.empty()) continue;
    // Entries after "*" are never read.
    if (entry == "*") {
      exemptAll_ = true;
      return;
    }
    if (size_t slash = entry.find('/'); slash != std::string::npos) {
      IpMatch m{};
      std::string_view bits = std::string_view(entry).substr(slash + 1);
      bool v4 = entry.find(':') == std::string::npos;
      if (!bits.empty() && bits.size() <= 3 && isDigits(bits) && parseIp(entry.substr(0, slash), m.ip)) {
        int n = std::atoi(std::string(bits).c_str());
        if (n <= (v4 ? 32 : 128)) {
          m.prefixBits = v4 ? n + 96 : n;
          ipMatches_.push_back(m);
        }
      }
      continue;
    }
    std::string_view host = entry, port;
    // Without a port the whole entry is the host, and "[::1]" loses its brackets. "host:" keeps an
    // empty port, which matches any port; ":80" leaves an empty host and is skipped.
    if (!splitHostPort(entry, host, port)) {
      host = entry;
      port = {};
      if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    }
    if (host.empty()) continue;
    IpMatch ipm{};
    if (parseIp(host, ipm.ip)) {
      ipm.prefixBits = 128;
      ipm.port = std::string(port);
      ipMatches_.push_back(ipm);
      continue;
    }
    DomainMatch dm;
    // "*.example.com" and ".example.com" give suffix ".example.com" without matchHost.
    // "example.com" gets the same suffix with matchHost set.
    if (host.substr(0, 2) == "*.") host.remove_prefix(1);
    dm.matchHost = host[0] != '.';
    dm.suffix = asciiHostName(dm.matchHost ? "." + std::string(host) : std::string(host));
    dm.port = std::string(port);
    domainMatches_.push_back(std::move(dm));
  }
}

// Localhost and loopback addresses are exempt before any rule is checked, then "*" applies. After
// that, addresses go only to IP rules and names only to suffix rules.
bool Chooser::exempt(const Origin& origin) const {
  std::string host = base::text::toLower(origin.host);
  if (host == "localhost") return true;
  unsigned char ip[16];
  // An IPv6 literal keeps its zone in the address text; the zone is not part of the address.
  bool isIp = parseIp(std::string_view(host).substr(0, host.find('%')), ip);
  if (isIp && isLoopback(ip)) return true;
  if (exemptAll_) return true;
  if (isIp) {
    for (const IpMatch& m : ipMatches_) {
      if (prefixMatches(m.ip, ip, m.prefixBits) && (m.port.empty() || m.port == origin.port)) return true;
    }
    // Names never match an address, even one whose zone looks like a name.
    return false;
  }
  std::string name = asciiHostName(host);
  for (const DomainMatch& m : domainMatches_) {
    // With suffix ".example.com", "a.example.com" hits, "example.com" hits only with matchHost
    // set, and "badexample.com" misses. Ports compare as strings, so "080" is not "80".
    bool hit = (name.size() >= m.suffix.size() &&
                name.compare(name.size() - m.suffix.size(), m.suffix.size(), m.suffix) == 0) ||
               (m.matchHost && name == std::string_view(m.suffix).substr(1));
    if (hit && (m.port.empty() || m.port == origin.port)) return true;
  }
  return false;
}

// Schemes other than http and https always connect directly. The CGI refusal precedes the
// exemption test, so under CGI an http request fails whenever HTTP_PROXY is set, even for an
// exempt host.
base::Expected<std::optional<Address>> Chooser::choose(const Origin& origin) const {
  const std::optional<Address>* configured = nullptr;
  if (origin.scheme == "https") {
    configured = &https_;
  } else if (origin.scheme == "http") {
    configured = &http_;
    if (http_ && cgi_) return base::Error::failure("refusing to use HTTP_PROXY value in CGI environment");
  }
  if (!configured || !*configured || exempt(origin)) return std::optional<Address>{};
  return *configured;
}

}  // namespace fetch::http::proxy
