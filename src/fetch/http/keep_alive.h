#pragma once
// A socket's TCP keep-alive settings, as the socket back ends read them from the system.

namespace fetch::http {

/// A socket's TCP keep-alive as the system reports it (-1 where it reports nothing).
struct KeepAlive {
  bool on = false;
  int idleSeconds = -1;      ///< silence before the first probe
  int intervalSeconds = -1;  ///< time between probes
};

}  // namespace fetch::http
