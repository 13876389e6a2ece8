#pragma once
// Choosing the proxy for a request from a snapshot of the proxy environment variables.
// Everything but environmentFromProcess, which takes the snapshot, is pure: no network and no
// process state, so the rules can be checked case by case.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace fetch::http::proxy {

/// The variables the choice depends on, as read once from the environment.
struct Environment {
  std::string httpProxy;   ///< HTTP_PROXY, else http_proxy
  std::string httpsProxy;  ///< HTTPS_PROXY, else https_proxy
  std::string noProxy;     ///< NO_PROXY, else no_proxy
  bool cgi = false;        ///< REQUEST_METHOD set and not empty
};

/// Reads the variables of the running process (an empty upper-case name falls back to
/// the lower-case one).
Environment environmentFromProcess();

/// A proxy address as configured. `user` and `password` are percent-decoded; `text` is the
/// address as written back: scheme://[userinfo@]host[:port].
struct Address {
  std::string scheme;  ///< lower case: "http", "https", "socks5", or whatever was given
  std::string user;
  std::string password;
  bool hasUserinfo = false;
  std::string host;  ///< without brackets
  std::string port;  ///< "" when the address gave none
  std::string text;
};

/// Parses a proxy variable's value. A value that does not parse as an address, or whose
/// scheme is not http, https or socks5, is read again with "http://" in front, so that a bare
/// "host:port" names an http proxy; when that fails too, a value that parsed the first time
/// is kept as it was, otherwise the value is ignored (nullopt).
std::optional<Address> parseProxyValue(std::string_view value);

/// How the client reaches a chosen proxy.
struct Endpoint {
  std::string url;     ///< "scheme://host:port", the scheme http, https or socks5h, the port never left out
  bool socks = false;  ///< a SOCKS5 tunnel (names resolved by the proxy) rather than an http proxy
};

/// The endpoint of a proxy address: socks5 is reached as a SOCKS5 proxy that resolves names,
/// http and https as themselves, and any other scheme as http, the scheme that a value read
/// again with "http://" in front names (a value such as "socks5h://host:1080" or
/// "foo://host" keeps its first reading when the second does not parse; see parseProxyValue).
/// A missing port is the scheme's default: 80, 443 or 1080.
Endpoint endpointOf(const Address& proxy);

/// The origin of a request address: the scheme, host and port, the parts that the choice
/// looks at.
struct Origin {
  std::string scheme;  ///< lower case
  std::string host;    ///< without brackets; an IPv6 zone ("%eth0") left on
  std::string port;    ///< the scheme's default port when the address gave none
};

/// The origin of an absolute address "scheme://[userinfo@]host[:port][/...]".
std::optional<Origin> originOf(std::string_view url);

/// The proxy rules, built once from a snapshot.
class Chooser {
 public:
  explicit Chooser(const Environment& env);

  /// The proxy for a request, nullopt for a direct connection. Fails, for http requests
  /// only, when a CGI environment would hand the request to an http proxy.
  base::Expected<std::optional<Address>> choose(const Origin& origin) const;

 private:
  struct IpMatch {
    unsigned char ip[16];
    int prefixBits;    ///< 128 for one address
    std::string port;  ///< "" for any port
  };
  struct DomainMatch {
    std::string suffix;  ///< ".example.com"
    bool matchHost;      ///< "example.com" itself too
    std::string port;
  };
  bool exempt(const Origin& origin) const;

  std::optional<Address> http_;
  std::optional<Address> https_;
  bool cgi_ = false;
  bool exemptAll_ = false;
  std::vector<IpMatch> ipMatches_;
  std::vector<DomainMatch> domainMatches_;
};

/// Parses an IPv4 or IPv6 address (no brackets, no zone) into 16 bytes, an IPv4 address in
/// its IPv4-mapped form.
bool parseIp(std::string_view text, unsigned char out[16]);

/// A host name in its ASCII form: ASCII letters lowered, each label with other characters
/// written as "xn--" and its Punycode.
std::string asciiHostName(std::string_view host);

}  // namespace fetch::http::proxy
