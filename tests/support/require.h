#pragma once
// Tests that need material from outside the repository (the shared corpus) or a peer program
// (nghttpd, tinyproxy, microsocks) skip where it is missing, so that a developer's machine
// without them still runs the rest. With MARIVOLTA_REQUIRE_ALL=1 in the environment, as CI
// sets it, a missing piece fails the test instead: a green run never hides a skipped check.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace testsupport {

inline bool requireAll() {
  const char* v = std::getenv("MARIVOLTA_REQUIRE_ALL");
  return v != nullptr && std::string_view(v) == "1";
}

}  // namespace testsupport

/// Ends the current test (or SetUp) when `available` is false: skipped, or failed under
/// MARIVOLTA_REQUIRE_ALL=1. `what` says what is missing.
#define MARIVOLTA_NEED(available, what)                               \
  if (!(available)) {                                                 \
    if (::testsupport::requireAll()) {                                \
      GTEST_FAIL() << what << " (required: MARIVOLTA_REQUIRE_ALL=1)"; \
    } else {                                                          \
      GTEST_SKIP() << what;                                           \
    }                                                                 \
  }
