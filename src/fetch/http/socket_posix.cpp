/*
 * POSIX forms of the client's own socket calls, each a thin wrapper over one system call or a few
 * getsockopt reads.
 */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "fetch/http/socket_native.h"

namespace fetch::http::native {

int closeSocket(curl_socket_t fd) { return close(fd); }

unsigned long lastSocketError() { return static_cast<unsigned long>(errno); }

bool hasPeer(curl_socket_t fd) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

KeepAlive keepAliveOf(curl_socket_t fd) {
  const auto get = [fd](int level, int name) {
    int value = -1;
    socklen_t len = sizeof value;
    // A failed read gives -1, so keep-alive counts as off and both of its times as -1.
    return getsockopt(fd, level, name, &value, &len) == 0 ? value : -1;
  };
  return {get(SOL_SOCKET, SO_KEEPALIVE) > 0, get(IPPROTO_TCP, TCP_KEEPIDLE), get(IPPROTO_TCP, TCP_KEEPINTVL)};
}

}  // namespace fetch::http::native
