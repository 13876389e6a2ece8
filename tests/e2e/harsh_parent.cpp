// A parent that leaves the installer hostile surroundings, for the end-to-end tests:
//   harsh_parent [--ignore-sigchld] [--address-space BYTES] [--file-size BYTES] [--stack BYTES]
//                PROGRAM [WORD...]
// sets what it is told and then becomes PROGRAM with exec, so that PROGRAM starts with an
// ignored SIGCHLD (which survives exec), under a limit on its address space, on the size of the
// files it writes (`ulimit -f`) or on its stack (`ulimit -s`). Everything else stays as the test started
// this parent: the signal state a shell gives.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool limit(int resource, const char* value) {
  const rlim_t bytes = std::strtoull(value, nullptr, 10);
  const rlimit limit{bytes, bytes};
  if (::setrlimit(resource, &limit) == 0) return true;
  std::perror("harsh_parent: setrlimit");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ignore-sigchld") == 0) {
      ::signal(SIGCHLD, SIG_IGN);
    } else if (std::strcmp(argv[i], "--address-space") == 0 && i + 1 < argc) {
      if (!limit(RLIMIT_AS, argv[++i])) return 126;
    } else if (std::strcmp(argv[i], "--file-size") == 0 && i + 1 < argc) {
      if (!limit(RLIMIT_FSIZE, argv[++i])) return 126;
    } else if (std::strcmp(argv[i], "--stack") == 0 && i + 1 < argc) {
      if (!limit(RLIMIT_STACK, argv[++i])) return 126;
    } else {
      break;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr,
                 "usage: harsh_parent [--ignore-sigchld] [--address-space BYTES] [--file-size BYTES] "
                 "[--stack BYTES] PROGRAM [WORD...]\n");
    return 2;
  }
  ::execv(argv[i], argv + i);
  std::perror("harsh_parent: exec");
  return 127;
}
