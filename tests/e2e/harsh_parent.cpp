// A parent that leaves the installer hostile surroundings, for the end-to-end tests:
//   harsh_parent [--ignore-sigchld] [--address-space BYTES] PROGRAM [WORD...]
// sets what it is told and then becomes PROGRAM with exec, so that PROGRAM starts with an
// ignored SIGCHLD (which survives exec) or under a limit on its address space.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  int i = 1;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ignore-sigchld") == 0) {
      ::signal(SIGCHLD, SIG_IGN);
    } else if (std::strcmp(argv[i], "--address-space") == 0 && i + 1 < argc) {
      const rlim_t bytes = std::strtoull(argv[++i], nullptr, 10);
      const rlimit limit{bytes, bytes};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) {
        std::perror("harsh_parent: setrlimit");
        return 126;
      }
    } else {
      break;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: harsh_parent [--ignore-sigchld] [--address-space BYTES] PROGRAM [WORD...]\n");
    return 2;
  }
  ::execv(argv[i], argv + i);
  std::perror("harsh_parent: exec");
  return 127;
}
