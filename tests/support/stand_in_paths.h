#pragma once
// Where the build put the stand-in tool, and its output pattern.

#include <cstdint>
#include <string>

namespace standin {

/// The stand-in tool's program file in this build tree.
inline std::string toolPath() {
#ifdef _WIN32
  return MARIVOLTA_BINARY_DIR "/tests/support/stand_in_tool.exe";
#else
  return MARIVOLTA_BINARY_DIR "/tests/support/stand_in_tool";
#endif
}

/// Byte `i` of what the stand-in writes for outbytes/errbytes/bothbytes.
inline char patternByte(uint64_t i) {
  static const char pattern[] = "0123456789abcdefghijklmnopqrstuvwxyz\n";
  return pattern[i % (sizeof pattern - 1)];
}

}  // namespace standin
