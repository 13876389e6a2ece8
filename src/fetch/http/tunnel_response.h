#pragma once
// Whether a proxy's response to CONNECT opens the tunnel. Pure.

#include <optional>
#include <string>
#include <string_view>

namespace http {

/// The cause that ends the request when a proxy responded to CONNECT with `statusLine` (the
/// response's first line, without its CR LF); nullopt when the tunnel stands. Only status 200
/// opens it: any other response, other 2xx codes included, is refused with the response's
/// reason phrase as the cause, or "unknown status code" when the response has none (or its
/// status line does not parse).
std::optional<std::string> refusedTunnelCause(std::string_view statusLine);

}  // namespace http
