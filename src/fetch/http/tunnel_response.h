#pragma once
// Whether a proxy's answer to CONNECT opens the tunnel. Pure.

#include <optional>
#include <string>
#include <string_view>

namespace http {

/// The cause that ends the request when a proxy answered CONNECT with `statusLine` (the
/// answer's first line, without its CR LF); nullopt when the tunnel stands. Only status 200
/// opens it: any other answer, other 2xx codes included, is refused with the answer's reason
/// phrase as the cause, or "unknown status code" when the answer has none (or its status
/// line does not parse).
std::optional<std::string> refusedTunnelCause(std::string_view statusLine);

}  // namespace http
