#pragma once
// Invariant checks shared by the fuzz targets. A fuzzing build stops at the first broken
// invariant so that libFuzzer keeps the input as a crash; the regression replay in the test
// suite records it as a test failure instead (see fuzz::fail).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

/// Reports a broken invariant. The fuzzing build prints `what` and aborts; the replay build
/// records it for the running test and returns.
void fail(const char* file, int line, const std::string& what);

/// The input as text, with bytes outside printable ASCII written as \xNN, for messages.
inline std::string shown(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out + "\"";
}

// The targets, each one input at a time. They return 0 as libFuzzer expects.
int archiveOne(const uint8_t* data, size_t size);
int pathOne(const uint8_t* data, size_t size);
int statusLineOne(const uint8_t* data, size_t size);
int proxyOne(const uint8_t* data, size_t size);

}  // namespace fuzz

// `what` is evaluated only when the check fails.
#define FUZZ_CHECK(cond, what)                                                         \
  do {                                                                                 \
    if (!(cond)) ::fuzz::fail(__FILE__, __LINE__, std::string(#cond) + ": " + (what)); \
  } while (0)
