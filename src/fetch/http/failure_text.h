#pragma once
// The texts of a request that failed without a usable response, as the user reads them.
// Pure: plain functions over strings.

#include <string>
#include <string_view>

namespace fetch::http {

/// The address with the password of its user information shown as "***". The user
/// information is looked for only where an address has an authority: after "scheme://" or
/// at the start of a protocol-relative "//host" form. Anything else is returned unchanged.
std::string hidePassword(std::string_view address);

/// "Get \"ADDRESS\": cause", the address quoted (base::text::quoted) and its password hidden.
std::string requestError(std::string_view address, std::string_view cause);

/// "parse \"ADDRESS\": reason" for an address that does not parse, its password hidden.
std::string parseError(std::string_view address, std::string_view reason);

/// The cause when a redirect's Location does not parse:
/// "failed to parse Location header \"LOCATION\": reason", its password hidden.
std::string badLocationCause(std::string_view location, std::string_view reason);

}  // namespace fetch::http
