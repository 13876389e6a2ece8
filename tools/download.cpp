// download URL FILE [SHA256HEX]
// Calls downloadFile once; on failure prints the error text on standard error and exits 1.
#include "fetch/download.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/startup.h"

int main(int argc, char** argv) {
  // As the installer: a write past a file-size limit is a failed write, not the end.
  platform::prepareProcess();
  const std::vector<std::string> args = platform::arguments(argc, argv);
  if (args.size() != 2 && args.size() != 3) {
    std::fprintf(stderr, "usage: download URL FILE [SHA256HEX]\n");
    return 2;
  }
  std::optional<fetch::Sha256Digest> digest;
  if (args.size() == 3) {
    digest = fetch::parseSha256Digest(args[2]);
    if (!digest) {
      std::fprintf(stderr, "not a SHA-256 digest in hex: %s\n", args[2].c_str());
      return 2;
    }
  }
  if (base::Error err = downloadFile(args[1], args[0], digest)) {
    std::fprintf(stderr, "%s\n", err.text().c_str());
    return 1;
  }
  return 0;
}
