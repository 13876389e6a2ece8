#pragma once
// SHA-256 over a stream of bytes, fed piece by piece.

#include <cstddef>
#include <memory>

#include "fetch/sha256_digest.h"

namespace fetch {

/// A running SHA-256 computation. OpenSSL EVP on POSIX, BCrypt on Windows. The system's digest
/// fails only for want of memory or of the algorithm itself; either back end then stops the
/// program (std::abort) at the call that failed, since no digest, right or wrong, can follow.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  /// Feeds the next bytes.
  void update(const void* data, size_t size);
  /// The digest of everything fed; the object is spent afterwards.
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace fetch
