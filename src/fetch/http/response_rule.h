#pragma once
// What the client does with a response's header: follow its redirect, hand it to the caller,
// or give up on a chain that is too long. Pure, so that every rule is a row of a table.

#include <optional>
#include <string>

#include "fetch/http/limits.h"

namespace fetch::http {

enum class Verdict {
  deliver,           ///< the caller sees this response, whatever its status
  follow,            ///< a redirect to the response's Location
  tooManyRedirects,  ///< a redirect asked for after the last request of a chain
};

/// Whether a response with status `code` is an interim one, passed over while the final
/// response is awaited: 1xx, but for 101. The client never asks for a protocol upgrade, so a
/// 101 is the server's final answer (and not a status the caller takes).
bool isInterim(int code);

/// The verdict on the response to the `request`-th request of a chain (counting from 1), of
/// at most maxRequests (limits.h).
/// Only 301, 302, 303, 307 and 308 with a Location that is present and not empty are
/// followed; any other response, other 3xx codes and a redirect without a usable Location
/// included, is delivered.
Verdict judgeResponse(int code, const std::optional<std::string>& location, int request);

}  // namespace fetch::http
