// The fuzzing build's reaction to a broken invariant: print it and abort, so that libFuzzer
// saves the input that did it.
#include <cstdio>
#include <cstdlib>

#include "check.h"

namespace fuzz {

void fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what.c_str());
  std::abort();
}

}  // namespace fuzz
