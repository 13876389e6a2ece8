// POSIX only: SHA-256 through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include <cstdlib>

#include "base/unique_handle.h"
#include "fetch/sha256.h"

namespace fetch {

struct Sha256::State {
  base::UniqueHandle<base::PointerTraits<EVP_MD_CTX, EVP_MD_CTX_free>> ctx;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ctx.reset(EVP_MD_CTX_new());
  // Out of memory or a library without SHA-256: nothing sensible can follow.
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t size) {
  if (size > 0 && EVP_DigestUpdate(state_->ctx.get(), data, size) != 1) std::abort();
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(state_->ctx.get(), out.data(), &len) != 1 || len != out.size()) std::abort();
  return out;
}

}  // namespace fetch
