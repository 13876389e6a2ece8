// A child program for the console's Windows tests: shows what a console line becomes on its
// console.
//   console_probe CODEPAGE REPORT
//       sets the console's output code page to CODEPAGE, writes one line through
//       platform::console::line with the bytes "caf" E9 " " C3 A9 " " 82 " " C4 D6, reads back
//       from the console's screen buffer the row the line went to, and writes that row (its
//       cells up to the last one that is not blank) to the file REPORT as UTF-8. Started with
//       CREATE_NO_WINDOW, so that its console is its own. Exits with 0, or 2 to 5 for a step that
//       failed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/win32_api.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const HANDLE screen = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (!::SetConsoleOutputCP(static_cast<UINT>(std::strtoul(argv[1], nullptr, 10)))) return 3;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(screen, &info)) return 4;
  platform::console::line("caf\xE9 \xC3\xA9 \x82 \xC4\xD6");
  std::wstring row(static_cast<size_t>(info.dwSize.X), L' ');
  DWORD got = 0;
  if (!::ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()),
                                     COORD{0, info.dwCursorPosition.Y}, &got))
    return 5;
  row.resize(got);
  row.erase(row.find_last_not_of(L' ') + 1);
  FILE* f = _wfopen(platform::win32::widen(argv[2]).c_str(), L"wb");
  if (f == nullptr) return 5;
  const std::string text = platform::win32::narrow(row);
  std::fwrite(text.data(), 1, text.size(), f);
  return std::fclose(f) == 0 ? 0 : 5;
}
