// POSIX only: the signal dispositions the installer relies on.
#include <signal.h>

#include "platform/console.h"
#include "platform/startup.h"

namespace platform {

void prepareProcess() {
  platform::console::guardStandardStreams();
  // `marivolta-setup | head -n 1` closes our standard output after one line; with SIGPIPE at
  // its default the next line would kill the installer halfway through the installation.
  ::signal(SIGPIPE, SIG_IGN);
  // Under a file-size limit (`ulimit -f`), a write past it would raise SIGXFSZ, whose default
  // ends the process without a word; ignored, the write fails with EFBIG instead, and that is
  // a failed console line (dropped) or a failed file write (the fatal stop).
  ::signal(SIGXFSZ, SIG_IGN);
  // An ignored SIGCHLD survives exec, and with it the system reaps our children itself, so
  // waiting for the tool fails with ECHILD although it ran fine.
  ::signal(SIGCHLD, SIG_DFL);
  platform::console::eraseStatusOnInterrupt();
}

}  // namespace platform

namespace platform {

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace platform
