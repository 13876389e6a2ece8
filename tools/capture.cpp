// capture PROGRAM [ARGUMENT...] (up to seven arguments)
// Runs PROGRAM once through runCommand and prints how many bytes of standard output it
// collected; after a failed run the runner's report is on standard output and the exit status
// is 1.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/startup.h"
#include "toolrun/run_command.h"

int main(int argc, char** argv) {
  platform::prepareProcess();
  const std::vector<std::string> args = platform::arguments(argc, argv);
  if (args.empty() || args.size() > 8) {
    std::fprintf(stderr, "usage: capture PROGRAM [ARGUMENT...] (at most seven arguments)\n");
    return 2;
  }
  std::string a[7];
  for (size_t i = 1; i < args.size(); ++i) a[i - 1] = args[i];
  toolrun::CommandResult r = runCommand(args[0], a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
  if (!r.ret) return 1;
  std::printf("captured %zu bytes\n", r.out.size());
  return 0;
}
