#pragma once
// The time limits of a request's way out, phase by phase: which phase a request is in, which
// of the limits (fetch/http/limits.h) that phase has and what the user reads when it runs out.
// Pure.

#include <chrono>
#include <optional>
#include <string>

#include "fetch/http/limits.h"

namespace fetch::http {

/// What the transfer has seen of a request so far.
struct Progress {
  bool requestSent = false;      ///< the GET has gone out, on a new or a reused connection
  bool tcpConnected = false;     ///< a connection that this request opened is up
  bool tunnel = false;           ///< the connection goes through a proxy's CONNECT
  bool tunnelResponded = false;  ///< the proxy's response to CONNECT has come to its end
  bool proxyTls = false;         ///< the connection goes to an https proxy, with a TLS handshake of its own
  bool connectSent = false;      ///< CONNECT has gone out to the proxy
  bool socks = false;            ///< the connection goes through a SOCKS5 proxy
  bool socksDone = false;        ///< the SOCKS5 proxy has granted the connection to the server
};

enum class Phase {
  connecting,         ///< name lookup and TCP connect, to the server or to the proxy, and a
                      ///< SOCKS5 proxy's negotiation: setting up the connection
  proxyTlsHandshake,  ///< connected to an https proxy, its TLS handshake not done
  awaitingTunnel,     ///< CONNECT sent, the proxy's response not complete
  tlsHandshake,       ///< connected (and tunnelled), the request not sent yet
  awaitingResponse,   ///< the request is out
};

/// The phase a request is in.
Phase phaseOf(const Progress& progress);

/// How long a phase may last (none while awaiting the response: silenceLimit rules there),
/// and the cause of the request's failure when it lasts longer (failure_text.h). The limits
/// themselves are in fetch/http/limits.h (TimeLimits).
struct PhaseLimit {
  std::optional<std::chrono::milliseconds> limit;
  std::string cause;
};
PhaseLimit phaseLimit(Phase phase, bool viaProxy, const TimeLimits& limits);

/// The one rule on a silent server: from the moment the request is out, over HTTP/1.1 and
/// HTTP/2 alike, a response that brings no byte (a header line, body bytes, a TLS record) for
/// `limits.stall` is given up with stallCause (failure_text.h): the request's cause before the
/// response's header is complete, the body's read error afterwards.
PhaseLimit silenceLimit(const TimeLimits& limits);

}  // namespace fetch::http
