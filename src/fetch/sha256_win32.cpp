// Windows only: SHA-256 through the system's CNG (BCrypt) interface.
#include <cstdlib>

#include "fetch/sha256.h"
#include "platform/windows.h"
// After windows.h, which it needs.
#include <bcrypt.h>

namespace crypto {

struct Sha256::State {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash) ::BCryptDestroyHash(hash);
    if (alg) ::BCryptCloseAlgorithmProvider(alg, 0);
  }
};

namespace {
bool succeeded(NTSTATUS status) { return status >= 0; }
}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // A system without SHA-256, or out of memory: nothing sensible can follow.
  if (!succeeded(::BCryptOpenAlgorithmProvider(&state_->alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
    std::abort();
  // The hash object's memory is left to the system (Windows 7 and later).
  if (!succeeded(::BCryptCreateHash(state_->alg, &state_->hash, nullptr, 0, nullptr, 0, 0)))
    std::abort();
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t size) {
  auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ULONG chunk = static_cast<ULONG>(size > (1u << 30) ? (1u << 30) : size);
    // BCryptHashData does not write through the pointer; its parameter is merely not const.
    if (!succeeded(::BCryptHashData(state_->hash, const_cast<PUCHAR>(p), chunk, 0))) std::abort();
    p += chunk;
    size -= chunk;
  }
}

Sha256Bytes Sha256::finish() {
  Sha256Bytes out{};
  if (!succeeded(::BCryptFinishHash(state_->hash, out.data(), static_cast<ULONG>(out.size()), 0)))
    std::abort();
  return out;
}

}  // namespace crypto
