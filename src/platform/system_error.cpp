// The texts of failed operations; the system's own words come from the back ends
// (system_error_posix.cpp, system_error_win32.cpp).
#include "platform/system_error.h"

#include "base/text.h"

namespace platform {

base::Error fileOpError(std::string_view word, std::string_view path, std::string_view text) {
  std::string line;
  line.reserve(word.size() + path.size() + text.size() + 3);
  line.append(word).append(" ").append(base::text::escapeControls(path)).append(": ").append(text);
  return base::Error::failure(std::move(line));
}

base::Error fileOpError(std::string_view word, std::string_view path, unsigned long code) {
  return fileOpError(word, path, systemErrorText(code));
}

base::Error systemCallError(std::string_view word, unsigned long code) {
  return base::Error::failure(std::string(word) + ": " + systemErrorText(code));
}

}  // namespace platform
