// download URL FILE [SHA256HEX]
// Calls downloadFile once; on failure prints the error text on standard error and exits 1.
#include <cstdio>
#include <string>

#include "fetch/download.h"
#include "platform/startup_native.h"

int main(int argc, char** argv) {
  // As the installer: a write past a file-size limit is a failed write, not the end.
  platform::prepareProcess();
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: download URL FILE [SHA256HEX]\n");
    return 2;
  }
  std::optional<crypto::Sha256Digest> digest;
  if (argc == 4) {
    digest = crypto::parseSha256Digest(argv[3]);
    if (!digest) {
      std::fprintf(stderr, "not a SHA-256 digest in hex: %s\n", argv[3]);
      return 2;
    }
  }
  if (Error err = downloadFile(argv[2], argv[1], digest)) {
    std::fprintf(stderr, "%s\n", err.text().c_str());
    return 1;
  }
  return 0;
}
