/*
 * Classifies statuses: interim ones, and the redirect verdict within a chain.
 */
#include "fetch/http/response_rule.h"

namespace fetch::http {

bool isInterim(int code) { return code / 100 == 1 && code != 101; }

Verdict judgeResponse(int code, const std::optional<std::string>& location, int request) {
  const bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
  if (!redirect || !location || location->empty()) return Verdict::deliver;
  // At request equal to maxRequests no request is left, so a redirect yields tooManyRedirects.
  return request >= maxRequests ? Verdict::tooManyRedirects : Verdict::follow;
}

}  // namespace fetch::http
