#pragma once
// The status text of a response, as quoted after "bad status: ".

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace fetch::http {

/// A parsed status: the numeric code and the text shown to the user.
struct Status {
  int code = 0;
  std::string text;
};

/// The standard reason phrase for `code`, or "" when the code has none.
std::string_view reasonPhrase(int code);

/// Parses an HTTP/1.x status line (without its CR LF). The text is everything after the
/// protocol version and the blanks that follow it, exactly as sent ("404 Not Found",
/// "503", "303 "). Fails with "malformed HTTP response", "malformed HTTP status code" or
/// "malformed HTTP version".
base::Expected<Status> parseStatusLine(std::string_view line);

/// Parses the head of an HTTP/1.x response as bytes from the wire: the status line and the
/// header lines up to the empty line. Fails with "unexpected EOF" when the bytes end first,
/// or with one of parseStatusLine's errors.
base::Expected<Status> parseResponseHead(std::string_view bytes);

/// The status of an HTTP/2 response from its ":status" value (absent when the response had
/// none): the code, a blank and the standard reason phrase. Fails with "malformed response
/// from server: missing status pseudo header" or "... malformed non-numeric status pseudo
/// header".
base::Expected<Status> http2Status(std::optional<std::string_view> statusPseudoHeader);

}  // namespace fetch::http
