// Windows only: what the console reports, and the wait for Enter on the console itself.
#include <new>
#include <string>

#include "platform/win32_api.h"
#include "platform/window_pause.h"

// After windows.h, which it needs.
#include <tlhelp32.h>

namespace platform {
namespace {

bool isConsole(DWORD which) {
  DWORD mode;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

// A process started from a Unix shell under Wine has no Windows parent: its parent's id is 0.
// On Windows every process has one (Explorer for a double-click), alive or not.
bool startedByWindowsProcess() {
  platform::win32::Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = ::GetCurrentProcessId();
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry))
    if (entry.th32ProcessID == self) return entry.th32ParentProcessID != 0;
  return false;
}

// The window station's name decides, not its WSF_VISIBLE flag: the name is what the
// documentation gives for the one station that a person sees and types into.
bool onInteractiveStation() {
  HWINSTA station = ::GetProcessWindowStation();  // not to be closed
  if (station == nullptr) return false;
  wchar_t name[64];
  DWORD needed = 0;
  if (!::GetUserObjectInformationW(station, UOI_NAME, name, sizeof name, &needed)) return false;
  return ::CompareStringOrdinal(name, -1, L"WinSta0", -1, TRUE) == CSTR_EQUAL;
}

bool startedHidden() {
  STARTUPINFOW start{};
  start.cb = sizeof start;
  ::GetStartupInfoW(&start);
  return (start.dwFlags & STARTF_USESHOWWINDOW) != 0 && start.wShowWindow == SW_HIDE;
}

}  // namespace

Surroundings currentSurroundings() {
  Surroundings s;
  DWORD ids[2];
  s.processesOnConsole = ::GetConsoleProcessList(ids, 2);
  s.inputIsConsole = isConsole(STD_INPUT_HANDLE);
  s.outputIsConsole = isConsole(STD_OUTPUT_HANDLE);
  s.errorIsConsole = isConsole(STD_ERROR_HANDLE);
  s.startedByWindowsProcess = startedByWindowsProcess();
  s.consoleHasWindow = ::GetConsoleWindow() != nullptr;
  s.windowShown = !startedHidden();
  s.interactiveStation = onInteractiveStation();
  return s;
}

namespace {

// Ctrl+C ends the wait as Enter does, so that the process still ends with the run's own exit
// status: with this handler the pending read returns with nothing read.
BOOL WINAPI endWaitOnInterrupt(DWORD event) { return event == CTRL_C_EVENT ? TRUE : FALSE; }

platform::win32::Handle openConsole(const wchar_t* name) {
  return platform::win32::Handle(::CreateFileW(
      name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
}

void waitForEnter() {
  if (!windowClosesAtExit(currentSurroundings())) return;
  platform::win32::Handle output = openConsole(L"CONOUT$");
  platform::win32::Handle input = openConsole(L"CONIN$");
  if (!output || !input) return;
  ::SetConsoleCtrlHandler(endWaitOnInterrupt, TRUE);
  // Keys pressed while the installer worked are not an answer to a prompt they came before.
  ::FlushConsoleInputBuffer(input.get());
  const std::wstring prompt = platform::win32::widen(closePrompt) + L"\n";
  DWORD n = 0;
  if (!::WriteConsoleW(output.get(), prompt.data(), static_cast<DWORD>(prompt.size()), &n, nullptr)) return;
  // The console's line input hands over a whole line at Enter; a console switched to single
  // keys hands them one by one. Either way the wait ends at the first CR or LF, or when a
  // read fails or returns nothing (the input ended, Ctrl+C).
  wchar_t keys[64];
  for (;;) {
    DWORD read = 0;
    if (!::ReadConsoleW(input.get(), keys, 64, &read, nullptr) || read == 0) return;
    for (DWORD i = 0; i < read; ++i)
      if (keys[i] == L'\r' || keys[i] == L'\n') return;
  }
}

}  // namespace

void pauseBeforeClose() noexcept {
  // Also the last step of the fatal stop for memory that ran out: a prompt that cannot be
  // formed is left out.
  try {
    waitForEnter();
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace platform
