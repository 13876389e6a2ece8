// When the installer waits for Enter before it ends: the rule, from what the console reports
// in the ways a program is started on Windows and under Wine.
#include "platform/window_pause.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowPause, OnlyAWindowMadeForUsAloneWithAPersonAtIt) {
  struct Case {
    const char* start;
    console::Surroundings s;
    bool pauses;
  } cases[] = {
      // processes on the console, input, output, error are the console, Windows parent
      {"double-click in Explorer", {1, true, true, true, true}, true},
      {"cmd's start, a new window", {1, true, true, true, true}, true},
      {"typed in cmd, PowerShell or Windows Terminal", {2, true, true, true, true}, false},
      {"a batch file's grandchild", {3, true, true, true, true}, false},
      {"new window, output to a file or pipe", {1, true, false, true, true}, false},
      {"new window, errors to a file or pipe", {1, true, true, false, true}, false},
      {"new window, input from a file or pipe", {1, false, true, true, true}, false},
      {"a program's pipes on all three streams, no console", {0, false, false, false, true}, false},
      {"a console of our own with every stream redirected", {1, false, false, false, true}, false},
      {"Wine, from a Unix terminal", {1, true, true, true, false}, false},
      {"Wine, redirected", {0, false, false, false, false}, false},
      {"Wine, wine start or wineconsole without a display", {1, false, false, false, true}, false},
      {"the console list could not be read", {0, true, true, true, true}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(console::windowClosesAtExit(c.s), c.pauses) << c.start;
}

}  // namespace
