#pragma once
// What the tests change in, and read back from, the process's one HTTPS client (client.h).
// The installer never calls these.

#include <utility>
#include <vector>

#include "fetch/http/keep_alive.h"
#include "fetch/http/limits.h"
#include "fetch/http/proxy.h"

namespace fetch::http::test_hooks {

/// Replaces the time limits for requests started afterwards.
void setTimeLimits(const TimeLimits& limits);
/// Replaces the proxy settings read from the environment (or to be read at the first request)
/// with `env`, and drops the idle connections made under the old ones.
void setProxyEnvironment(const proxy::Environment& env);
/// The TLS options that libcurl accepted on the client's handle (libcurl's option number and
/// value), in the order they were set.
std::vector<std::pair<int, long>> tlsOptionsSet();
/// The keep-alive settings of the sockets that the last request opened and that are still open
/// (an idle connection's among them), read from the sockets themselves.
std::vector<KeepAlive> keepAliveOfLastSockets();

}  // namespace fetch::http::test_hooks
