/*
 * Decides from a proxy's status line whether CONNECT opened the tunnel, and otherwise which cause
 * ends the request.
 */
#include "fetch/http/tunnel_response.h"

#include "fetch/http/failure_text.h"
#include "fetch/http/status_text.h"

namespace fetch::http {

base::Error refusedTunnelCause(std::string_view statusLine) {
  auto status = parseStatusLine(statusLine);
  if (status && status->code == 200) return {};
  const base::Error unknown = base::Error::failure(unknownTunnelStatusCause());
  if (!status) return unknown;
  const size_t blank = status->text.find(' ');
  // A status text with no blank, or one that ends at its first blank, has no reason phrase to
  // report.
  if (blank == std::string::npos || blank + 1 == status->text.size()) return unknown;
  return base::Error::failure(status->text.substr(blank + 1));
}

}  // namespace fetch::http
