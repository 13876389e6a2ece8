#pragma once
// The wait hook's check, one copy for the POSIX and the Win32 back end's tests: the caller's
// hook is called while the program runs, also once it has closed both streams and goes on
// running (the live line's clock depends on it).

#include <gtest/gtest.h>

#include <string>

#include "toolrun/process_native.h"

namespace toolrun_test {

/// The stand-in's plan for the check: close both streams, then run on for a while.
inline constexpr const char* kClosedStreamsPlan = "* => closestreams sleep=1500\n";

/// Runs the stand-in installed as `app`, with kClosedStreamsPlan in force, under a hook that
/// counts its calls, and expects a clean exit and enough calls to show the hook kept coming.
inline void expectWaitHookCalledWhileClosedStreamsRun(const std::string& app) {
  auto program = toolrun::findProgramFile(app);
  ASSERT_TRUE(program) << program.error().text();
  int calls = 0;
  toolrun::ProcessRun run = toolrun::runProgram(*program, app, {"x"}, [&] {
    ++calls;
    return 100;
  });
  EXPECT_FALSE(run.error) << run.error.text();
  EXPECT_EQ(run.exitStatus, 0u);
  // A few for the two streams' ends at most; the rest came while the tool ran without them.
  EXPECT_GE(calls, 5);
}

}  // namespace toolrun_test
