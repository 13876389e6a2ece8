// Windows only: SHA-256 through the system's CNG (BCrypt) interface.
#include <cstdlib>

#include "base/unique_handle.h"
#include "fetch/sha256.h"
#include "platform/win32_api.h"
// After windows.h, which it needs.
#include <bcrypt.h>

namespace fetch {
namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

void closeAlgorithm(BCRYPT_ALG_HANDLE h) { ::BCryptCloseAlgorithmProvider(h, 0); }

}  // namespace

// BCrypt's handles are untyped pointers. The hash is declared after its algorithm, so it goes
// first.
struct Sha256::State {
  base::UniqueHandle<base::PointerTraits<void, closeAlgorithm>> alg;
  base::UniqueHandle<base::PointerTraits<void, ::BCryptDestroyHash>> hash;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // A system without SHA-256, or out of memory: nothing sensible can follow.
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (!succeeded(::BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) std::abort();
  state_->alg.reset(alg);
  // The hash object's memory is left to the system (Windows 7 and later).
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!succeeded(::BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0))) std::abort();
  state_->hash.reset(hash);
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t size) {
  auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ULONG chunk = static_cast<ULONG>(size > (1u << 30) ? (1u << 30) : size);
    // BCryptHashData does not write through the pointer; its parameter is merely not const.
    if (!succeeded(::BCryptHashData(state_->hash.get(), const_cast<PUCHAR>(p), chunk, 0))) std::abort();
    p += chunk;
    size -= chunk;
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  if (!succeeded(::BCryptFinishHash(state_->hash.get(), out.data(), static_cast<ULONG>(out.size()), 0)))
    std::abort();
  return out;
}

}  // namespace fetch
