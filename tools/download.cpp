// download URL FILE [SHA256HEX]
// Calls downloadFile once; on failure prints the error text on standard error and exits 1.
#include <cstdio>
#include <string>

#include "fetch/download.h"

namespace {

bool parseDigest(const std::string& hex, Sha256Digest& out) {
  if (hex.size() != 64) return false;
  for (size_t i = 0; i < 32; ++i) {
    unsigned v = 0;
    if (std::sscanf(hex.c_str() + 2 * i, "%2x", &v) != 1) return false;
    out[i] = static_cast<unsigned char>(v);
  }
  return hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: download URL FILE [SHA256HEX]\n");
    return 2;
  }
  std::optional<Sha256Digest> digest;
  if (argc == 4) {
    Sha256Digest d{};
    if (!parseDigest(argv[3], d)) {
      std::fprintf(stderr, "not a SHA-256 digest in hex: %s\n", argv[3]);
      return 2;
    }
    digest = d;
  }
  if (Error err = downloadFile(argv[2], argv[1], digest)) {
    std::fprintf(stderr, "%s\n", err.text().c_str());
    return 1;
  }
  return 0;
}
