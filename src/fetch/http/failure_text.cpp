#include "fetch/http/failure_text.h"

#include "base/text.h"

namespace fetch::http {
namespace {

bool isSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// Where the authority of `address` begins, or npos when it has none.
size_t authorityStart(std::string_view address) {
  if (address.substr(0, 2) == "//") return 2;
  if (address.empty() || !((address[0] >= 'a' && address[0] <= 'z') || (address[0] >= 'A' && address[0] <= 'Z'))) {
    return std::string_view::npos;
  }
  size_t i = 1;
  while (i < address.size() && isSchemeChar(address[i])) ++i;
  if (address.substr(i, 3) != "://") return std::string_view::npos;
  return i + 3;
}

}  // namespace

std::string hidePassword(std::string_view address) {
  const size_t start = authorityStart(address);
  if (start == std::string_view::npos) return std::string(address);
  size_t end = address.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = address.size();
  const size_t at = address.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(address);
  const size_t colon = address.substr(0, at).find(':', start);
  if (colon == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, colon + 1)) + "***" + std::string(address.substr(at));
}

std::string requestError(std::string_view address, std::string_view cause) {
  return "Get " + base::text::quoted(hidePassword(address)) + ": " + std::string(cause);
}

std::string parseError(std::string_view address, std::string_view reason) {
  return "parse " + base::text::quoted(hidePassword(address)) + ": " + std::string(reason);
}

std::string badLocationCause(std::string_view location, std::string_view reason) {
  return "failed to parse Location header " + base::text::quoted(hidePassword(location)) + ": " +
         std::string(reason);
}

}  // namespace fetch::http
