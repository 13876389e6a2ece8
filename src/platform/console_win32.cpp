// Windows only: console lines on the standard output and error handles.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/windows.h"

namespace console {
namespace {

// Writes `data` in one call where the system allows: a console gets the text as UTF-16
// (so letters outside ASCII show as such whatever its code page), anything else the bytes.
void writeAll(DWORD which, std::string_view data) {
  HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD mode;
  if (::GetConsoleMode(h, &mode)) {
    std::wstring w = platform::win::widen(data);
    std::wstring_view rest(w);
    while (!rest.empty()) {
      DWORD n = 0;
      if (!::WriteConsoleW(h, rest.data(), static_cast<DWORD>(rest.size()), &n, nullptr) || n == 0)
        return;
      rest.remove_prefix(n);
    }
    return;
  }
  while (!data.empty()) {
    DWORD n = 0;
    if (!::WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr) || n == 0)
      return;
    data.remove_prefix(n);
  }
}

}  // namespace

void guardStandardStreams() {
  // Lines are written to the handles directly; the C runtime's streams are switched to binary
  // as well, so that nothing written through them turns a line feed into CR LF.
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
}

void line(std::string_view text) {
  std::string buf;
  buf.reserve(text.size() + 1);
  buf.append(text).push_back('\n');
  writeAll(STD_OUTPUT_HANDLE, buf);
}

void errorLine(std::string_view text) {
  std::string buf(text);
  if (buf.empty() || buf.back() != '\n') buf.push_back('\n');
  writeAll(STD_ERROR_HANDLE, buf);
}

}  // namespace console
