// A child program for the window pause's Windows tests: reports what it gathers about its
// console and its start (platform::currentSurroundings).
//   surroundings_probe REPORT
//       writes one line of eight fields into the file REPORT: the number of processes on its
//       console, then 0 or 1 for input, output and error being the console, a Windows parent, a
//       console window, not started hidden, the interactive window station. A file, since its
//       standard streams are what the tests vary.
//   surroundings_probe REPORT input|output|error|none
//       starts itself as above on this process's console, with its own standard handles but the
//       one named, which is the null device; waits at most a minute and exits with its status.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32_api.h"
#include "platform/window_pause.h"

namespace {

int report(const char* file) {
  const platform::Surroundings s = platform::currentSurroundings();
  FILE* f = _wfopen(platform::win32::widen(file).c_str(), L"wb");
  if (f == nullptr) return 3;
  std::fprintf(f, "%lu %d %d %d %d %d %d %d\n", s.processesOnConsole, s.inputIsConsole, s.outputIsConsole,
               s.errorIsConsole, s.startedByWindowsProcess, s.consoleHasWindow, s.windowShown,
               s.interactiveStation);
  return std::fclose(f) == 0 ? 0 : 4;
}

int startRedirected(const char* file, const char* redirected) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  platform::win32::Handle nul(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                                            nullptr));
  if (!nul) return 5;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  const char* names[] = {"input", "output", "error"};
  const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE* slots[] = {&si.hStdInput, &si.hStdOutput, &si.hStdError};
  for (int i = 0; i < 3; ++i) {
    HANDLE own = ::GetStdHandle(which[i]);
    // Console handles of this process are handed on as they are; they need no inheritance.
    if (own != nullptr && own != INVALID_HANDLE_VALUE)
      ::SetHandleInformation(own, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    *slots[i] = std::strcmp(redirected, names[i]) == 0 ? nul.get() : own;
  }
  wchar_t self[MAX_PATH];
  if (::GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return 6;
  std::wstring commandLine = L"surroundings_probe \"" + platform::win32::widen(file) + L"\"";
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 7;
  platform::win32::Handle process(pi.hProcess), thread(pi.hThread);
  if (::WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 8);
    return 8;
  }
  DWORD status = 9;
  ::GetExitCodeProcess(process.get(), &status);
  return static_cast<int>(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) return report(argv[1]);
  if (argc == 3) return startRedirected(argv[1], argv[2]);
  return 2;
}
