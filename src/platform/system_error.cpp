// The texts of failed operations; the system's own words come from the back ends
// (system_error_posix.cpp, system_error_win32.cpp).
#include "platform/system_error.h"

namespace platform {

Error fileOpError(std::string_view word, std::string_view path, unsigned long code) {
  std::string text;
  text.reserve(word.size() + path.size() + 40);
  text.append(word).append(" ").append(path).append(": ").append(systemErrorText(code));
  return Error::failure(std::move(text));
}

}  // namespace platform
