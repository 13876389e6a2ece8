/*
 * Maps what a transfer has seen of a request to the phase it is in, and each phase to its time
 * limit and the failure text for running over it. phaseOf tests its flags in a fixed order, the
 * furthest step first.
 */
#include "fetch/http/phase_limits.h"

#include "fetch/http/failure_text.h"

namespace fetch::http {

Phase phaseOf(const Progress& p) {
  // Tested first: a request on a reused connection never sets tcpConnected yet is past every
  // connection phase.
  if (p.requestSent) return Phase::awaitingResponse;
  if (!p.tcpConnected || (p.socks && !p.socksDone)) return Phase::connecting;
  if (p.proxyTls && !p.connectSent) return Phase::proxyTlsHandshake;
  if (p.tunnel && !p.tunnelResponded) return Phase::awaitingTunnel;
  // Connected, past any proxy handshake and tunnel, request not yet out.
  return Phase::tlsHandshake;
}

PhaseLimit phaseLimit(Phase phase, bool viaProxy, const TimeLimits& limits) {
  switch (phase) {
    case Phase::connecting:
      return {limits.connect, connectTimeoutCause(viaProxy, limits.connect)};
    case Phase::proxyTlsHandshake:
      return {limits.tlsHandshake, proxyTlsTimeoutCause(limits.tlsHandshake)};
    case Phase::awaitingTunnel:
      return {limits.proxyConnect, tunnelTimeoutCause(limits.proxyConnect)};
    case Phase::tlsHandshake:
      return {limits.tlsHandshake, tlsTimeoutCause(limits.tlsHandshake)};
    case Phase::awaitingResponse:
      break;
  }
  // No phase limit once the request is out; silenceLimit applies there.
  return {};
}

PhaseLimit silenceLimit(const TimeLimits& limits) { return {limits.stall, stallCause(limits.stall)}; }

}  // namespace fetch::http
