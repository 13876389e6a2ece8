#include "fetch/http/socket_native.h"

namespace http::native {

int closeSocket(curl_socket_t fd) { return closesocket(fd); }

unsigned long lastSocketError() { return static_cast<unsigned long>(WSAGetLastError()); }

bool hasPeer(curl_socket_t fd) {
  sockaddr_storage peer{};
  int len = sizeof peer;
  return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

}  // namespace http::native
