// Windows only: console lines on the standard output and error handles.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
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

// Whether the status line holds text; the cursor then stands at its end, on its row.
bool statusShown = false;

}  // namespace

void guardStandardStreams() {
  // Lines are written to the handles directly; the C runtime's streams are switched to binary
  // as well, so that nothing written through them turns a line feed into CR LF.
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
}

void line(std::string_view text) {
  status({});
  std::string buf;
  buf.reserve(text.size() + 1);
  buf.append(text).push_back('\n');
  writeAll(STD_OUTPUT_HANDLE, buf);
}

void errorLine(std::string_view text) {
  status({});
  std::string buf(text);
  if (buf.empty() || buf.back() != '\n') buf.push_back('\n');
  writeAll(STD_ERROR_HANDLE, buf);
}

bool interactive() {
  static const bool console = [] {
    HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
  }();
  return console;
}

size_t columns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!interactive() || !::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  int window = info.srWindow.Right - info.srWindow.Left + 1;
  return static_cast<size_t>(std::max(0, std::min<int>(window, info.dwSize.X)));
}

// Drawn with the console calls alone: a console need not have escape sequences turned on, and
// the text never reaches the row's last column, so nothing wraps or scrolls.
void status(std::string_view text) {
  if (!interactive() || (text.empty() && !statusShown)) return;
  HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(h, &info)) return;
  const COORD start{0, info.dwCursorPosition.Y};
  ::SetConsoleCursorPosition(h, start);
  std::wstring w = platform::win::widen(text);
  DWORD n = 0;
  if (!w.empty()) ::WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &n, nullptr);
  // Blank what is left of the row: the rest of an older, longer text.
  const SHORT end = static_cast<SHORT>(std::min<size_t>(w.size(), static_cast<size_t>(info.dwSize.X)));
  if (end < info.dwSize.X)
    ::FillConsoleOutputCharacterW(h, L' ', static_cast<DWORD>(info.dwSize.X - end), COORD{end, start.Y}, &n);
  statusShown = !text.empty();
}

}  // namespace console
