// Before any header that brings <curl/curl.h>, which includes <windows.h> on its own: the API
// then comes in the one lean form of every back end (NOMINMAX, WIN32_LEAN_AND_MEAN).
#include "platform/win32_api.h"
// After it.
#include "fetch/http/socket_native.h"

namespace fetch::http::native {

int closeSocket(curl_socket_t fd) { return closesocket(fd); }

unsigned long lastSocketError() { return static_cast<unsigned long>(WSAGetLastError()); }

bool hasPeer(curl_socket_t fd) {
  sockaddr_storage peer{};
  int len = sizeof peer;
  return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

// Only whether keep-alive is on: libcurl sets its times with SIO_KEEPALIVE_VALS, which no
// call reads back.
KeepAlive keepAliveOf(curl_socket_t fd) {
  DWORD on = 0;
  int len = sizeof on;
  KeepAlive k;
  k.on = getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&on), &len) == 0 && on != 0;
  return k;
}

}  // namespace fetch::http::native
