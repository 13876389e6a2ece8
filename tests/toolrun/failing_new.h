#pragma once
// Allocation failures on demand for the runner's tests: this test program's operator new
// counts down and throws std::bad_alloc once.

#include <atomic>

namespace toolrun_test {

/// -1: every allocation is served. N >= 0: the next N allocations through operator new are
/// served, the one after them throws std::bad_alloc, and the count is then -1 again (so a
/// value below 0 after a run tells that the failure happened).
extern std::atomic<long> allocationsLeft;

}  // namespace toolrun_test
