#include "fetch/http/request_address.h"

namespace http {

bool namesHost(std::string_view address) {
  const size_t sep = address.find("://");
  if (sep == std::string_view::npos || sep == 0 || address.substr(0, sep).find_first_of("/?#") != std::string_view::npos) {
    return false;
  }
  std::string_view authority = address.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') return authority.size() > 2;
  return !authority.substr(0, authority.rfind(':')).empty();
}

}  // namespace http
