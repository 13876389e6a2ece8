#include "base/unique_handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Handles are numbers; -1 and -2 both mean "no handle", as NULL and INVALID_HANDLE_VALUE do.
std::vector<int> closed;

struct NumberTraits {
  using type = int;
  static int invalid() { return -1; }
  static bool valid(int h) { return h >= 0; }
  static void close(int h) { closed.push_back(h); }
};
using Owner = base::UniqueHandle<NumberTraits>;

TEST(UniqueHandle, ClosesEachValidHandleOnceOnEveryWayOut) {
  closed.clear();
  {
    Owner a(3);
    Owner b(std::move(a));  // a gives it up
    EXPECT_FALSE(a.valid());
    Owner c(5);
    c = std::move(b);  // 5 closed, 3 now held by c
    EXPECT_EQ(closed, std::vector<int>{5});
    c.reset(7);  // 3 closed
    Owner none(-2);
    EXPECT_FALSE(none);
    Owner kept(9);
    EXPECT_EQ(kept.release(), 9);  // never closed
    EXPECT_EQ(c.get(), 7);
  }
  EXPECT_EQ(closed, (std::vector<int>{5, 3, 7}));
}

}  // namespace
