#pragma once
// What the client checks of the address it is given before the first request, and the form in
// which an address or a Location goes on the wire. Pure.

#include <string>
#include <string_view>

namespace fetch::http {

/// Whether `address` names a host: after "scheme://" comes an authority whose host, without
/// user information and port, is not empty ("https:///x", "https://u@:8/x" and "https:x" name
/// none). libcurl would read a path in place of the missing host.
bool namesHost(std::string_view address);

/// `reference` (an absolute address or a relative one, such as a Location) with every byte
/// that cannot go on the wire as it is percent-encoded in upper-case hex: blanks, control
/// characters and bytes outside ASCII, anywhere after the authority ("%20" for a blank in the
/// query as in the path). The scheme and authority are left alone, and so is everything else,
/// "%" included. libcurl's own encoding writes a blank in the query as "+", which is another
/// query outside form decoding, and its hex digits in lower case.
std::string percentEncodeUnsafeBytes(std::string_view reference);

}  // namespace fetch::http
