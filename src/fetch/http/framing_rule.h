#pragma once
// Whether a response's body has one certain length before a byte of it is taken: its
// Content-Length and Transfer-Encoding lines, judged together. libcurl takes the last
// Content-Length it sees and reads whatever it can of the rest; a body whose end is in doubt
// must fail instead. Pure, so that every rule is a row of a table.

#include <string>
#include <vector>

#include "base/error.h"

namespace fetch::http {

/// Success when the body's framing is certain for a response whose header held `lengths` (the
/// values of its Content-Length lines, in order) and `codings` (the values of its
/// Transfer-Encoding lines); otherwise the cause that fails the request.
/// - Transfer codings: the only one taken is a single "chunked" (letters in any case); any
///   other list is refused with "unsupported Transfer-Encoding \"VALUE\"" (the values joined
///   with ", "). A chunked body ends at its last chunk, so its Content-Length lines are not
///   looked at.
/// - Lengths: each line is a comma-separated list of decimal numbers (digits only, blanks
///   around them allowed); any other value is refused with "invalid Content-Length \"VALUE\"".
///   The same number repeated, on one line or on several, is one length; two different ones
///   are refused with "conflicting Content-Length \"A\" and \"B\"".
base::Error framingFault(const std::vector<std::string>& lengths, const std::vector<std::string>& codings);

}  // namespace fetch::http
