// Holds a file open the way another program that reads it would, so that the Wine end-to-end
// run can make the installer's removal of that file fail.
//   hold_file PATH    opens PATH (creating it if missing) for reading, letting others read and
//                     write it but not delete it; writes "held\n", then keeps it open until its
//                     standard input ends.
#include <cstdio>

#include "platform/handle_win32.h"
#include "platform/win32_api.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hold_file PATH\n");
    return 2;
  }
  const std::wstring path = platform::win32::widen(argv[1]);
  const platform::win32::Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    std::fprintf(stderr, "hold_file: cannot open %s (error %lu)\n", argv[1], ::GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char buf[256];
  DWORD n = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &n, nullptr) && n > 0) {
  }
  return 0;
}
