#pragma once
// What the client's TLS checks are, as a value: the settings it applies to every connection,
// to the server and to an https proxy alike. Each system's back end (tls_posix.cpp,
// tls_win32.cpp) states its own; the client applies them last, after the system's trust
// settings, so that nothing set before can weaken them. Pure.

namespace fetch::http {

enum class TlsVersion {
  tls1_2,
  tls1_3,
  systemHighest,  ///< the highest version the system's TLS library has
};

struct TlsSettings {
  bool verifyPeer = true;  ///< the server's certificate chain is verified against trusted roots
  bool verifyHost = true;  ///< the certificate must name the host the address names
  TlsVersion minVersion = TlsVersion::tls1_2;
  TlsVersion maxVersion = TlsVersion::tls1_3;
};

/// This system's settings.
TlsSettings tlsSettings();

}  // namespace fetch::http
