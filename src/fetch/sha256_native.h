#pragma once
// SHA-256 over a stream of bytes, fed piece by piece.

#include <array>
#include <cstddef>
#include <memory>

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

}  // namespace crypto
