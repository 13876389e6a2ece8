#include "fetch/http/socket_native.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace http::native {

int closeSocket(curl_socket_t fd) { return close(fd); }

unsigned long lastSocketError() { return static_cast<unsigned long>(errno); }

bool hasPeer(curl_socket_t fd) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

}  // namespace http::native
