#pragma once
// SHA-256 over a stream of bytes, fed piece by piece.

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace crypto {

using Sha256Bytes = std::array<unsigned char, 32>;

/// A running SHA-256 computation. OpenSSL EVP on POSIX, BCrypt on Windows.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  /// Feeds the next bytes.
  void update(const void* data, size_t size);
  /// The digest of everything fed; the object is spent afterwards.
  Sha256Bytes finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// Lower-case hex of a digest.
std::string toHex(const Sha256Bytes& digest);

}  // namespace crypto

inline std::string crypto::toHex(const Sha256Bytes& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}
