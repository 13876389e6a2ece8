#pragma once
// Starting a test's probe program under Wine and waiting for it, for the tests that look at a
// real process through the Win32 API.

#include <gtest/gtest.h>

#include <string>

#include "platform/win32_api.h"

namespace probe {

/// Starts `program` with `commandLine`, creation flags `flags` and start-up information `si`,
/// and waits at most two minutes for it to end. False, with a test failure added, when it did
/// not start or did not end in time (then it is ended); true once it has ended, a failure added
/// when its exit status is not 0.
inline bool run(const std::wstring& program, std::wstring commandLine, DWORD flags, STARTUPINFOW& si) {
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si,
                        &pi)) {
    ADD_FAILURE() << "the probe did not start: " << ::GetLastError();
    return false;
  }
  platform::win32::Handle process(pi.hProcess), thread(pi.hThread);
  if (::WaitForSingleObject(process.get(), 120000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), 10000);
    ADD_FAILURE() << "the probe did not end within two minutes";
    return false;
  }
  DWORD status = 1;
  ::GetExitCodeProcess(process.get(), &status);
  EXPECT_EQ(status, 0u);
  return true;
}

}  // namespace probe
