#include "fetch/http/proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/require.h"
#include "support/tsv.h"

namespace {

namespace proxy = fetch::http::proxy;

using tsv::splitTabs;

const char* const proxyVariables[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY",   "https_proxy",
                                      "NO_PROXY",   "no_proxy",   "REQUEST_METHOD"};

// Sets the proxy variables of this process for one case and puts them back afterwards.
class ProxyVariables {
 public:
  ProxyVariables() {
    for (const char* name : proxyVariables) {
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
      unsetenv(name);
    }
  }
  ~ProxyVariables() {
    for (const char* name : proxyVariables) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  void set(const std::string& name, const std::string& value) {
    if (!value.empty()) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

std::string choose(const std::string& url) {
  proxy::Chooser chooser(proxy::environmentFromProcess());
  auto target = proxy::originOf(url);
  if (!target) return "unsplittable";
  auto choice = chooser.choose(*target);
  if (!choice) return "<nil> + error \"" + choice.error().text() + "\"";
  return *choice ? (*choice)->text : "<nil>";
}

// Outside vectors: the variables of the environment, a request address and the proxy chosen.
TEST(ProxyChoice, CorpusVectors) {
  const auto lines = tsv::dataLines(std::string(MARIVOLTA_CORPUS_DIR) + "/noproxy_vectors.tsv");
  MARIVOLTA_NEED(lines, "corpus not present");
  int checked = 0;
  for (const std::string& line : *lines) {
    auto cols = splitTabs(line);
    ASSERT_EQ(cols.size(), 7u) << line;
    SCOPED_TRACE(line);
    ProxyVariables vars;
    vars.set("HTTP_PROXY", cols[1]);
    vars.set("HTTPS_PROXY", cols[2]);
    vars.set("NO_PROXY", cols[3]);
    if (size_t eq = cols[4].find('='); eq != std::string::npos)
      vars.set(cols[4].substr(0, eq), cols[4].substr(eq + 1));
    std::string expected = cols[6];
    // A refusal's text in the vectors ends with a pointer to where it is explained ("; see
    // <address>"); ours is the same text without it.
    if (size_t see = expected.find("; see ");
        expected.rfind("<nil> + error \"", 0) == 0 && see != std::string::npos) {
      expected = expected.substr(0, see) + "\"";
    }
    EXPECT_EQ(choose(cols[5]), expected);
    ++checked;
  }
  EXPECT_EQ(checked, 116);
}

// The exceptions, case by case: names with their subdomains, ports against the address's port
// or its scheme's default, addresses and ranges.
TEST(ProxyChoice, ExceptionsMatchNamesPortsAndAddresses) {
  struct Case {
    const char* noProxy;
    const char* url;
    bool direct;
  } cases[] = {
      // A port in the exception: the address's own, else its scheme's default.
      {"host:443", "https://host/x", true},
      {"host:443", "https://host:443/x", true},
      {"host:443", "https://host:8443/x", false},
      {"host:80", "http://host/x", true},
      {"host:80", "https://host/x", false},
      {"host:8443", "https://host/x", false},
      {"10.1.2.3:443", "https://10.1.2.3/x", true},
      {"10.1.2.3:80", "https://10.1.2.3/x", false},
      {"[2001:db8::1]:443", "https://[2001:db8::1]/x", true},
      {".example.com:443", "https://www.example.com/x", true},
      // A name covers itself and its subdomains, at a label's edge only.
      {"example.com", "https://example.com/x", true},
      {"example.com", "https://www.example.com/x", true},
      {"example.com", "https://a.b.example.com/x", true},
      {"example.com", "https://notexample.com/x", false},
      {"example.com", "https://example.com.evil/x", false},
      {"example.com", "https://example.org/x", false},
      // A leading "." or "*." covers the subdomains only.
      {".example.com", "https://example.com/x", false},
      {".example.com", "https://www.example.com/x", true},
      {"*.example.com", "https://example.com/x", false},
      {"*.example.com", "https://a.b.example.com/x", true},
      {"*.example.com", "https://notexample.com/x", false},
      // Letters in any case; blanks around entries; empty entries; one entry of several.
      {"EXAMPLE.com", "https://WWW.Example.COM/x", true},
      {" other.test , ,example.com ", "https://example.com/x", true},
      {"other.test,example.org", "https://example.com/x", false},
      // International names meet in their ASCII form.
      {"示例.com", "https://www.xn--fsq092h.com/x", true},
      {"xn--fsq092h.com", "https://www.示例.com/x", true},
      // "*" alone exempts everything; elsewhere it is no wildcard.
      {"*", "https://anything.test/x", true},
      {"*example.com", "https://www.example.com/x", false},
      // Addresses and ranges; a name never matches an address.
      {"10.0.0.0/8", "https://10.200.3.4/x", true},
      {"10.0.0.0/8", "https://11.0.0.1/x", false},
      {"2001:db8::/32", "https://[2001:db8:1::5]/x", true},
      {"10.1.2.3", "https://10.1.2.3:8443/x", true},
      {"10.1.2.3", "https://10.1.2.4/x", false},
      {"example.com", "https://93.184.216.34/x", false},
      // Loopback and "localhost" go direct without any exception.
      {"", "https://localhost/x", true},
      {"", "https://127.0.0.2/x", true},
      {"", "https://[::1]/x", true},
      {"", "https://example.com/x", false},
  };
  for (const Case& c : cases) {
    proxy::Environment env;
    env.httpProxy = "http://proxy.test:3128";
    env.httpsProxy = "http://proxy.test:3128";
    env.noProxy = c.noProxy;
    const proxy::Chooser chooser(env);
    const auto origin = proxy::originOf(c.url);
    ASSERT_TRUE(origin) << c.url;
    const auto choice = chooser.choose(*origin);
    ASSERT_TRUE(choice) << c.url;
    EXPECT_EQ(!choice->has_value(), c.direct) << "NO_PROXY=" << c.noProxy << " " << c.url;
  }
}

// A CGI environment (REQUEST_METHOD set) refuses an http request only when an http proxy is
// configured, since there the variable may have come from the client's "Proxy:" header. With no
// http proxy the request goes direct, and https requests are never refused.
TEST(ProxyChoice, CgiRefusesOnlyAConfiguredHttpProxy) {
  struct Case {
    const char* httpProxy;
    const char* httpsProxy;
    const char* noProxy;
    bool cgi;
    const char* url;
    const char* expected;  // the proxy's address, "direct" or "refused"
  } cases[] = {
      {"", "", "", true, "http://example.com/x", "direct"},
      {"", "http://proxy.test:3128", "", true, "http://example.com/x", "direct"},
      {"", "http://proxy.test:3128", "", true, "https://example.com/x", "http://proxy.test:3128"},
      {"http://proxy.test:3128", "", "", true, "http://example.com/x", "refused"},
      {"http://proxy.test:3128", "", "example.com", true, "http://example.com/x", "refused"},
      {"http://proxy.test:3128", "", "", true, "https://example.com/x", "direct"},
      {"http://proxy.test:3128", "http://other.test:8080", "", true, "https://example.com/x",
       "http://other.test:8080"},
      {"http://proxy.test:3128", "", "", false, "http://example.com/x", "http://proxy.test:3128"},
      // A value that does not parse even with http in front configures no proxy.
      {"http://pro xy", "", "", true, "http://example.com/x", "direct"},
  };
  for (const Case& c : cases) {
    proxy::Environment env;
    env.httpProxy = c.httpProxy;
    env.httpsProxy = c.httpsProxy;
    env.noProxy = c.noProxy;
    env.cgi = c.cgi;
    const auto origin = proxy::originOf(c.url);
    ASSERT_TRUE(origin) << c.url;
    const auto choice = proxy::Chooser(env).choose(*origin);
    const std::string got = !choice ? "refused" : *choice ? (*choice)->text : "direct";
    EXPECT_EQ(got, c.expected) << "HTTP_PROXY=" << c.httpProxy << " HTTPS_PROXY=" << c.httpsProxy
                               << " NO_PROXY=" << c.noProxy << " cgi=" << c.cgi << " " << c.url;
    if (!choice) {
      EXPECT_EQ(choice.error().text(), "refusing to use HTTP_PROXY value in CGI environment");
    }
  }
}

// REQUEST_METHOD counts when it is set and not empty.
TEST(ProxyChoice, CgiIsARequestMethodThatIsNotEmpty) {
  const std::pair<const char*, bool> cases[] = {{"GET", true}, {"", false}, {nullptr, false}};
  for (const auto& [value, cgi] : cases) {
    ProxyVariables vars;
    if (value) setenv("REQUEST_METHOD", value, 1);
    EXPECT_EQ(proxy::environmentFromProcess().cgi, cgi) << "REQUEST_METHOD=" << (value ? value : "(unset)");
  }
}

TEST(ProxyChoice, CredentialsArePercentDecoded) {
  struct Case {
    const char* value;
    const char* scheme;
    const char* user;
    const char* password;
    const char* host;
    const char* port;
  } cases[] = {
      {"http://u%40x:p%3Ay@proxy:8", "http", "u@x", "p:y", "proxy", "8"},
      {"socks5://user:secret@127.0.0.1:1080", "socks5", "user", "secret", "127.0.0.1", "1080"},
      {"user:@proxy:2", "http", "user", "", "proxy", "2"},
      {"[::1]:3128", "http", "", "", "::1", "3128"},
  };
  for (const Case& c : cases) {
    auto a = proxy::parseProxyValue(c.value);
    ASSERT_TRUE(a) << c.value;
    EXPECT_EQ(a->scheme, c.scheme) << c.value;
    EXPECT_EQ(a->user, c.user) << c.value;
    EXPECT_EQ(a->password, c.password) << c.value;
    EXPECT_EQ(a->host, c.host) << c.value;
    EXPECT_EQ(a->port, c.port) << c.value;
  }
  EXPECT_FALSE(proxy::parseProxyValue("http://pro xy"));
  EXPECT_FALSE(proxy::parseProxyValue("%zz"));
  for (const char* bracketInBrackets : {"[[]", "http://[[::1]:3128", "socks5://[::1[]"})
    EXPECT_FALSE(proxy::parseProxyValue(bracketInBrackets)) << bracketInBrackets;
  // "proxy:port" reads as an address of scheme "proxy", and with http in front it has no valid
  // port: the first reading stays, and the request fails later on its missing host.
  EXPECT_EQ(proxy::parseProxyValue("proxy:port")->scheme, "proxy");
}

TEST(ProxyChoice, AddressesAndNames) {
  unsigned char a[16], b[16];
  ASSERT_TRUE(proxy::parseIp("::ffff:10.1.2.3", a));
  ASSERT_TRUE(proxy::parseIp("10.1.2.3", b));
  EXPECT_EQ(0, std::memcmp(a, b, 16));
  for (const char* bad : {"1.2.3", "1.2.3.256", "01.2.3.4", "1:2:3:4:5:6:7:8:9", "1::2::3", "[::1]", "::g"}) {
    EXPECT_FALSE(proxy::parseIp(bad, a)) << bad;
  }
  EXPECT_EQ(proxy::asciiHostName("www.示例.COM"), "www.xn--fsq092h.com");
  EXPECT_EQ(proxy::asciiHostName("bücher.example"), "xn--bcher-kva.example");
}

// Malformed UTF-8 in a name stays inside its label as U+FFFD, one per byte: no byte may decode
// to a "." and split the label, nor to any other ASCII character.
TEST(ProxyChoice, MalformedUtf8InNames) {
  struct Case {
    const char* name;
    const char* ascii;
  } cases[] = {
      {"x\xc0nothing.example", "xn--xnothing-qs49b.example"},  // cut sequence whose next byte is ASCII
      {"\x80"
       "a.example",
       "xn--a-p10i.example"},                   // stray continuation byte
      {"a\xe4.example", "xn--a-q10i.example"},  // cut at the end of the label
      {"\xed\xa0\x80"
       "b.example",
       "xn--b-p10iaa.example"},                             // surrogate
      {"\xf4\x90\x80\x80.example", "xn--zn7caaa.example"},  // past U+10FFFF
      {"\xe0\x80\xae.example", "xn--zn7caa.example"},       // overlong "."
  };
  for (const auto& c : cases) EXPECT_EQ(proxy::asciiHostName(c.name), c.ascii) << c.ascii;
}

}  // namespace
