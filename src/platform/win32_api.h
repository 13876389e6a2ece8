#pragma once
// The one way in to the Win32 API: every Windows back end includes this header, never
// <windows.h> itself, so the API comes in the same lean form everywhere. Also home of the
// few helpers that the back ends share: the HANDLE owner (platform/handle_win32.h), UTF-8 <->
// UTF-16 conversion and the wide form of a path as handed to the file calls.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/handle_win32.h"

namespace platform::win32 {

/// UTF-8 to UTF-16 for the wide-character API, by the rules of base::utf8::toUtf16 (base/utf8.h):
/// each byte that is not part of a well-formed sequence becomes one U+FFFD.
std::wstring widen(std::string_view utf8);

/// UTF-16 to UTF-8 by the rules of base::utf8::fromUtf16: an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

/// The wide path handed to the system, or the system's error code for a path it is not given.
struct SystemPath {
  std::wstring wide;
  DWORD error = ERROR_SUCCESS;
  explicit operator bool() const { return error == ERROR_SUCCESS; }
  const wchar_t* c_str() const { return wide.c_str(); }
};

/// The wide path handed to the system for `path` (UTF-8, as the caller gave it): its
/// extended-length form (base::path::windows::extendedLengthForm) against the working directory, so
/// that the system takes every element as a name (a file "CON" is a file, "a." is not "a") and
/// no device is ever opened. Messages keep showing `path` as given. Fails, with nothing to hand
/// over, with ERROR_FILENAME_EXCED_RANGE when that form is longer than the system takes (it
/// would cut it, not refuse it), or with the code of the failure to read the working
/// directory. The caller has made sure that `path` holds no zero byte.
SystemPath extendedPath(std::string_view path);

}  // namespace platform::win32
