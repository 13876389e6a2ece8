// extract ARCHIVE DEST: unpacks ARCHIVE below DEST. On failure the error's text goes to
// standard error as one line and the exit status is 1.
#include "fetch/unzip.h"
#include "platform/console.h"
#include "platform/startup.h"

int main(int argc, char** argv) {
  // As the installer: a write past a file-size limit is a failed write, not the end.
  platform::prepareProcess();
  const std::vector<std::string> args = platform::arguments(argc, argv);
  if (args.size() != 2) {
    platform::console::errorLine("usage: extract ARCHIVE DEST");
    return 2;
  }
  base::Error err = unzipSource(args[0], args[1]);
  if (!err) return 0;
  platform::console::errorLine(err.text());
  return 1;
}
