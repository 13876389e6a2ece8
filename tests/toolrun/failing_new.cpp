// This test program's operator new, over the C allocator, with failures on demand.
#include "toolrun/failing_new.h"

#include <cstdlib>
#include <new>

namespace toolrun_test {
std::atomic<long> allocationsLeft{-1};
}  // namespace toolrun_test

void* operator new(std::size_t n) {
  using toolrun_test::allocationsLeft;
  if (allocationsLeft.load() >= 0 && allocationsLeft.fetch_sub(1) == 0) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
