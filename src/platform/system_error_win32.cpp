// Windows only: system error texts from FormatMessageW.
#include "base/unique_handle.h"
#include "platform/system_error.h"
#include "platform/win32_api.h"

namespace platform {
namespace {

// The system's message in one language; empty when it has none there.
std::string formatMessage(DWORD code, DWORD languageId) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
  // buf, hence the cast of &buf.
  wchar_t* buf = nullptr;
  DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       nullptr, code, languageId, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  // Owns buf from here on, so LocalFree runs on every return path.
  base::UniqueHandle<base::PointerTraits<wchar_t, ::LocalFree>> text(buf);
  if (n == 0 || !text) return {};
  while (n > 0 && (buf[n - 1] == L'\n' || buf[n - 1] == L'\r')) --n;
  // n counts wide characters without the terminating zero, so the view stops before it.
  return win32::narrow(std::wstring_view(buf, n));
}

}  // namespace

std::string systemErrorText(unsigned long code) {
  // Tries US English, then the system's default language, then a numeric text, so the result is
  // never empty.
  std::string text = formatMessage(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (text.empty()) text = formatMessage(code, LANG_SYSTEM_DEFAULT);
  if (text.empty()) text = "winapi error #" + std::to_string(code);
  return text;
}

unsigned long lastErrorCode() { return ::GetLastError(); }

unsigned long outOfMemoryCode() { return ERROR_NOT_ENOUGH_MEMORY; }

}  // namespace platform
