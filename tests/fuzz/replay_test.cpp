// Replays every input kept under tests/fuzz/regressions/<target>/ through its fuzz target's
// checks, so that an input that once broke an invariant (or crashed under the sanitizers)
// keeps being tried by the ordinary test suite.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "check.h"

namespace fuzz {
namespace {
std::vector<std::string>* failures = nullptr;
}

void fail(const char* file, int line, const std::string& what) {
  const std::string text = std::string(file) + ":" + std::to_string(line) + ": " + what;
  if (failures) {
    failures->push_back(text);
  } else {
    ADD_FAILURE() << text;
  }
}

}  // namespace fuzz

namespace {

struct FuzzTarget {
  const char* name;
  int (*one)(const uint8_t*, size_t);
};

void PrintTo(const FuzzTarget& t, std::ostream* os) { *os << t.name; }

const FuzzTarget targets[] = {
    {"archive", fuzz::archiveOne},
    {"path", fuzz::pathOne},
    {"status_line", fuzz::statusLineOne},
    {"proxy", fuzz::proxyOne},
};

class FuzzRegressions : public testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzRegressions, KeptInputsKeepEveryInvariant) {
  const std::filesystem::path dir =
      std::filesystem::path(MARIVOLTA_SOURCE_DIR) / "tests/fuzz/regressions" / GetParam().name;
  std::vector<std::filesystem::path> inputs;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file()) inputs.push_back(e.path());
  // Every target keeps at least a seed, so an empty folder means the inputs went missing.
  ASSERT_FALSE(inputs.empty()) << "no inputs kept in " << dir;
  std::sort(inputs.begin(), inputs.end());
  for (const auto& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> broken;
    fuzz::failures = &broken;
    GetParam().one(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    fuzz::failures = nullptr;
    for (const std::string& b : broken) ADD_FAILURE() << input.filename() << ": " << b;
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions, testing::ValuesIn(targets),
                         [](const testing::TestParamInfo<FuzzTarget>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
