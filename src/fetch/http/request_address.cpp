/*
 * Checks that a request address names a host, and percent-encodes unsafe bytes after the
 * authority; afterAuthority finds where encoding begins, leaving the scheme and authority
 * untouched.
 */
#include "fetch/http/request_address.h"

namespace fetch::http {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSchemeChar(char c) {
  return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Where the part after the authority begins: 0 for a reference without one.
size_t afterAuthority(std::string_view reference) {
  size_t start = std::string_view::npos;
  if (reference.substr(0, 2) == "//") {
    start = 2;
  } else if (!reference.empty() && isAsciiLetter(reference[0])) {
    size_t i = 1;
    while (i < reference.size() && isSchemeChar(reference[i])) ++i;
    if (reference.substr(i, 3) == "://") start = i + 3;
  }
  if (start == std::string_view::npos) return 0;
  const size_t end = reference.find_first_of("/?#", start);
  return end == std::string_view::npos ? reference.size() : end;
}

}  // namespace

bool namesHost(std::string_view address) {
  const size_t sep = address.find("://");
  if (sep == std::string_view::npos || sep == 0 ||
      address.substr(0, sep).find_first_of("/?#") != std::string_view::npos) {
    return false;
  }
  std::string_view authority = address.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  // "[]" has nothing between its brackets. Otherwise the host is what precedes the last ':', or
  // the whole authority when there is no ':'.
  if (!authority.empty() && authority.front() == '[') return authority.size() > 2;
  return !authority.substr(0, authority.rfind(':')).empty();
}

std::string percentEncodeUnsafeBytes(std::string_view reference) {
  static const char hex[] = "0123456789ABCDEF";
  const size_t from = afterAuthority(reference);
  std::string out(reference.substr(0, from));
  out.reserve(reference.size());
  for (unsigned char c : reference.substr(from)) {
    // Each byte of a multi-byte character is encoded on its own, so a UTF-8 "ü" becomes "%C3%BC".
    if (c <= 0x20 || c >= 0x7f) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace fetch::http
