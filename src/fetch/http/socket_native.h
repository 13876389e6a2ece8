#pragma once
// The socket calls the client makes itself, each system's own way. Implemented by
// socket_posix.cpp and socket_win32.cpp.

#include <curl/curl.h>

#include <string>

#include "fetch/http/keep_alive.h"

namespace fetch::http::native {

/// Closes a socket that libcurl opened through SocketList; 0 on success, as libcurl expects.
int closeSocket(curl_socket_t fd);

/// Whether the socket has a peer: connected, and not yet seen to be refused.
bool hasPeer(curl_socket_t fd);

/// The error code of the calling thread's last failed socket call.
unsigned long lastSocketError();

/// A socket's TCP keep-alive settings as the system reports them.
KeepAlive keepAliveOf(curl_socket_t fd);

}  // namespace fetch::http::native
