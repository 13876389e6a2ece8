// When the installer waits for Enter before it ends: the rule, from what the console reports
// in the ways a program is started on Windows and under Wine.
#include "platform/window_pause.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowPause, OnlyAWindowMadeForUsAloneWithAPersonAtIt) {
  // What a person at the window sees, unless a row says otherwise: a console window of our own,
  // shown, on the interactive window station.
  constexpr bool W = true, S = true, I = true;
  struct Case {
    const char* start;
    platform::Surroundings s;
    bool pauses;
  } cases[] = {
      // processes on the console; input, output, error are the console; Windows parent;
      // the console has a window; not started hidden; interactive window station
      {"double-click in Explorer", {1, true, true, true, true, W, S, I}, true},
      {"cmd's start, a new window", {1, true, true, true, true, W, S, I}, true},
      {"start minimized (cmd's start /min)", {1, true, true, true, true, W, S, I}, true},
      // Windows 11 with Windows Terminal as the default terminal: a pseudoconsole, whose window
      // handle is a stand-in that is not displayed, in a tab of the terminal's own window.
      {"double-click, Windows Terminal the default terminal", {1, true, true, true, true, W, S, I}, true},
      {"typed in cmd, PowerShell or Windows Terminal", {2, true, true, true, true, W, S, I}, false},
      {"a batch file's grandchild", {3, true, true, true, true, W, S, I}, false},
      {"new window, output to a file or pipe", {1, true, false, true, true, W, S, I}, false},
      {"new window, errors to a file or pipe", {1, true, true, false, true, W, S, I}, false},
      {"new window, input from a file or pipe", {1, false, true, true, true, W, S, I}, false},
      {"a program's pipes on all three streams, no console", {0, false, false, false, true, W, S, I}, false},
      {"a console of our own with every stream redirected", {1, false, false, false, true, W, S, I}, false},
      // Python's subprocess with CREATE_NO_WINDOW, schedulers, deployment tools: a console of
      // our own, streams not redirected, and no window anybody could see.
      {"CREATE_NO_WINDOW, nothing redirected", {1, true, true, true, true, false, S, I}, false},
      {"started with SW_HIDE (ShellExecute, STARTUPINFO)", {1, true, true, true, true, W, false, I}, false},
      {"a service on its own window station", {1, true, true, true, true, W, S, false}, false},
      {"a task run whether or not anybody is logged on", {1, true, true, true, true, false, S, false}, false},
      {"DETACHED_PROCESS: no console at all", {0, false, false, false, true, false, S, I}, false},
      {"Wine, from a Unix terminal", {1, true, true, true, false, W, S, I}, false},
      {"Wine, redirected", {0, false, false, false, false, false, S, I}, false},
      {"Wine, wine start or wineconsole without a display", {1, false, false, false, true, W, S, I}, false},
      {"the console list could not be read", {0, true, true, true, true, W, S, I}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::windowClosesAtExit(c.s), c.pauses) << c.start;
}

}  // namespace
