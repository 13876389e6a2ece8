// Windows only: UTF-8 <-> UTF-16 for the wide-character API, and the wide form of file paths.
#include "base/path.h"
#include "base/utf8.h"
#include "platform/fs.h"
#include "platform/win32_api.h"

namespace platform::win32 {

std::wstring widen(std::string_view utf8) {
  const std::u16string wide = base::utf8::toUtf16(utf8);
  return std::wstring(wide.begin(), wide.end());
}

std::string narrow(std::wstring_view utf16) {
  return base::utf8::fromUtf16(std::u16string(utf16.begin(), utf16.end()));
}

SystemPath extendedPath(std::string_view p) {
  // Without the prefix the system would read its own meaning into short paths: device names
  // anywhere in them, trailing dots and blanks dropped. So no path goes out without it.
  std::string form;
  if (base::path::windows::isAbs(p)) {
    form = base::path::windows::extendedLengthForm("", p);
  } else {
    auto cwd = platform::fs::workingDirectory();
    if (!cwd) {
      DWORD code = ::GetLastError();
      return {std::wstring(), code == ERROR_SUCCESS ? ERROR_PATH_NOT_FOUND : code};
    }
    form = base::path::windows::extendedLengthForm(*cwd, p);
  }
  if (form.empty()) return {std::wstring(), ERROR_FILENAME_EXCED_RANGE};
  return {widen(form), ERROR_SUCCESS};
}

}  // namespace platform::win32
