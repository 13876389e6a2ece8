#pragma once
// Whether a proxy's response to CONNECT opens the tunnel. Pure.

#include <string_view>

#include "base/error.h"

namespace fetch::http {

/// Success when a proxy that responded to CONNECT with `statusLine` (the response's first
/// line, without its CR LF) opened the tunnel; otherwise the cause that ends the request. Only status 200
/// opens it: any other response, other 2xx codes included, is refused with the response's
/// reason phrase as the cause, or "unknown status code" when the response has none (or its
/// status line does not parse).
base::Error refusedTunnelCause(std::string_view statusLine);

}  // namespace fetch::http
