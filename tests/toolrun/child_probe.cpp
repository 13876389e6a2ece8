// A child program for the process runner's Windows tests: reports what it was given.
//   child_probe env NAME     writes the variable's value, or "<unset>", and "\n"
//   child_probe handle N     writes "open" or "closed" and "\n": whether handle value N (decimal)
//                            names an object in this process
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32_api.h"

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc == 3 && std::strcmp(argv[1], "env") == 0) {
    // The wide call: the narrow environment would be in the ANSI code page.
    std::wstring name = platform::win32::widen(argv[2]);
    wchar_t value[32768];
    ::SetLastError(ERROR_SUCCESS);
    DWORD n = ::GetEnvironmentVariableW(name.c_str(), value, 32768);
    bool unset = n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND;
    std::string text = unset ? "<unset>" : platform::win32::narrow(std::wstring_view(value, n));
    std::printf("%s\n", text.c_str());
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "handle") == 0) {
    auto h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
    DWORD flags;
    std::printf("%s\n", ::GetHandleInformation(h, &flags) ? "open" : "closed");
    return 0;
  }
  std::fprintf(stderr, "usage: child_probe env NAME | handle N\n");
  return 2;
}
