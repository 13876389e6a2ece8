// Starts a console program the way a deployment tool, a scheduler or Python's subprocess with
// CREATE_NO_WINDOW does, for the Wine end-to-end run (scripts/wine-e2e.sh):
//   no_window_launcher SECONDS PROGRAM
// starts PROGRAM with CREATE_NO_WINDOW, no stream redirected and no handle inherited, so that it
// gets a console of its own that has no window, and exits with its exit status. A program still
// running after SECONDS is ended, and the exit status is then 124 with a line on standard error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/handle_win32.h"
#include "platform/win32_api.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: no_window_launcher SECONDS PROGRAM\n");
    return 2;
  }
  const DWORD limit = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)) * 1000;
  const std::wstring program = platform::win32::widen(argv[2]);
  std::wstring commandLine = L"\"" + program + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi)) {
    std::fprintf(stderr, "no_window_launcher: cannot start %s (error %lu)\n", argv[2], ::GetLastError());
    return 125;
  }
  const platform::win32::Handle process(pi.hProcess), thread(pi.hThread);
  if (::WaitForSingleObject(process.get(), limit) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 124);
    ::WaitForSingleObject(process.get(), 10000);
    std::fprintf(stderr, "no_window_launcher: %s still running after %s s\n", argv[2], argv[1]);
    return 124;
  }
  DWORD status = 125;
  ::GetExitCodeProcess(process.get(), &status);
  return static_cast<int>(status);
}
