#include "fetch/http/phase_limits.h"

namespace fetch::http {

Phase phaseOf(const Progress& p) {
  if (p.requestSent) return Phase::awaitingResponse;
  if (!p.tcpConnected || (p.socks && !p.socksDone)) return Phase::connecting;
  if (p.proxyTls && !p.connectSent) return Phase::proxyTlsHandshake;
  if (p.tunnel && !p.tunnelResponded) return Phase::awaitingTunnel;
  return Phase::tlsHandshake;
}

PhaseLimit phaseLimit(Phase phase, bool viaProxy, const TimeLimits& limits) {
  switch (phase) {
    case Phase::connecting:
      return {limits.connect, std::string(viaProxy ? "proxyconnect: " : "") + "connect: timed out after " +
                                  durationText(limits.connect)};
    case Phase::proxyTlsHandshake:
      return {limits.tlsHandshake,
              "proxyconnect: TLS handshake timed out after " + durationText(limits.tlsHandshake)};
    case Phase::awaitingTunnel:
      return {limits.proxyConnect,
              "proxyconnect: no answer to CONNECT within " + durationText(limits.proxyConnect)};
    case Phase::tlsHandshake:
      return {limits.tlsHandshake, "TLS handshake timed out after " + durationText(limits.tlsHandshake)};
    case Phase::awaitingResponse:
      break;
  }
  return {};
}

PhaseLimit silenceLimit(const TimeLimits& limits) {
  return {limits.stall, "stalled: no data received for " + durationText(limits.stall)};
}

std::string durationText(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

}  // namespace fetch::http
