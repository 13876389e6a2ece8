// Windows only: UTF-8 <-> UTF-16 for the wide-character API, and the wide form of file paths.
#include "platform/fs.h"
#include "base/path.h"
#include "base/utf8.h"
#include "platform/windows.h"

namespace platform::win32 {

std::wstring widen(std::string_view utf8) {
  const std::u16string wide = utf8::toUtf16(utf8);
  return std::wstring(wide.begin(), wide.end());
}

std::string narrow(std::wstring_view utf16) {
  return utf8::fromUtf16(std::u16string(utf16.begin(), utf16.end()));
}

std::wstring extendedPath(std::string_view p) {
  // Without the prefix the system would read its own meaning into short paths: device names
  // anywhere in them, trailing dots and blanks dropped. So no path goes out without it.
  if (path::windows::isAbs(p)) return widen(path::windows::extendedLengthForm("", p));
  auto cwd = files::workingDirectory();
  if (!cwd) return std::wstring();
  return widen(path::windows::extendedLengthForm(*cwd, p));
}

}  // namespace platform::win32
