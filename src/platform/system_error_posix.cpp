// POSIX only: errno texts.
#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace platform {

std::string systemErrorText(unsigned long code) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(static_cast<int>(code), buf, sizeof buf);
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  if (s.empty()) s = "errno " + std::to_string(code);
  return s;
}

unsigned long lastErrorCode() { return static_cast<unsigned long>(errno); }

unsigned long outOfMemoryCode() { return ENOMEM; }

}  // namespace platform
