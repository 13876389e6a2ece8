#pragma once
// POSIX only: the owner of a file descriptor.

#ifdef _WIN32
#error "platform/fd.h is for POSIX builds only"
#endif

#include <unistd.h>

#include "base/unique_handle.h"

namespace platform {

/// File descriptors: -1 and every other negative number mean "no descriptor".
struct FdTraits {
  using type = int;
  static int invalid() { return -1; }
  static bool valid(int fd) { return fd >= 0; }
  static void close(int fd) { ::close(fd); }
};

/// Owns a file descriptor and closes it when it goes away.
using Fd = base::UniqueHandle<FdTraits>;

}  // namespace platform
