#pragma once
// What the client checks of the address it is given before the first request: that it names
// a host. Pure.

#include <string_view>

namespace http {

/// Whether `address` names a host: after "scheme://" comes an authority whose host, without
/// user information and port, is not empty ("https:///x", "https://u@:8/x" and "https:x" name
/// none). libcurl would read a path in place of the missing host.
bool namesHost(std::string_view address);

}  // namespace http
