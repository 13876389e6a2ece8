// What the window pause gathers about a real process (platform::currentSurroundings), on the
// Win32 API under Wine: tests/platform/surroundings_probe.cpp is started in chosen ways and
// writes what it found. The rule over those fields is tested from a table in
// window_pause_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32_api.h"
#include "support/probe_win32.h"
#include "support/scratch_dir.h"

namespace {

using platform::win32::widen;

struct Gathered {
  unsigned long processes = 0;
  int input = -1, output = -1, error = -1, parent = -1, window = -1, shown = -1, station = -1;
};

class SurroundingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch::makeDir("mv-surroundings-");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Starts the probe with `words` after the report's name, nothing redirected, with the
  // creation flags and, unless -1, the window's show state; waits at most two minutes.
  Gathered probe(const std::wstring& words, DWORD flags, int show = -1) {
    const std::filesystem::path report = dir_ / ("report-" + std::to_string(runs_++) + ".txt");
    std::wstring commandLine = L"surroundings_probe \"" + report.wstring() + L"\"" + words;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (show >= 0) {
      si.dwFlags |= STARTF_USESHOWWINDOW;
      si.wShowWindow = static_cast<WORD>(show);
    }
    if (!probe::run(widen(MARIVOLTA_SURROUNDINGS_PROBE), commandLine, flags, si)) return {};
    Gathered g;
    std::ifstream(report) >> g.processes >> g.input >> g.output >> g.error >> g.parent >> g.window >> g.shown >>
        g.station;
    return g;
  }

  std::filesystem::path dir_;
  int runs_ = 0;
};

// A console made for a program started with CREATE_NO_WINDOW: the program's alone, its three
// streams are that console's, and nothing but the missing window tells that nobody can answer.
TEST_F(SurroundingsTest, ACreateNoWindowStartHasAConsoleButNoWindow) {
  const Gathered g = probe(L"", CREATE_NO_WINDOW);
  EXPECT_EQ(g.processes, 1u);
  EXPECT_EQ(g.input, 1);
  EXPECT_EQ(g.output, 1);
  EXPECT_EQ(g.error, 1);
  EXPECT_EQ(g.parent, 1);
  EXPECT_EQ(g.window, 0);
}

// Each standard stream redirected in turn, the others on the console (the probe's first run,
// started as above, starts the second on its console): only the matching field is false.
TEST_F(SurroundingsTest, EachRedirectedStreamIsSeenAsSuch) {
  struct Case {
    const wchar_t* redirected;
    int input, output, error;
  } cases[] = {
      {L"none", 1, 1, 1},
      {L"input", 0, 1, 1},
      {L"output", 1, 0, 1},
      {L"error", 1, 1, 0},
  };
  for (const Case& c : cases) {
    const Gathered g = probe(std::wstring(L" ") + c.redirected, CREATE_NO_WINDOW);
    const std::string what = platform::win32::narrow(c.redirected) + " redirected";
    EXPECT_EQ(g.input, c.input) << what;
    EXPECT_EQ(g.output, c.output) << what;
    EXPECT_EQ(g.error, c.error) << what;
    EXPECT_EQ(g.processes, 2u) << what;  // the first run shares the console
  }
}

// How the starter asked for the window to be shown reaches its field; the window station is
// the interactive one.
TEST_F(SurroundingsTest, AHiddenStartIsSeenAsSuch) {
  struct Case {
    const char* start;
    int show;
    int shown;
  } cases[] = {
      {"no show state", -1, 1},
      {"SW_SHOWNORMAL", SW_SHOWNORMAL, 1},
      {"SW_SHOWMINNOACTIVE", SW_SHOWMINNOACTIVE, 1},
      {"SW_HIDE", SW_HIDE, 0},
  };
  for (const Case& c : cases) {
    const Gathered g = probe(L"", CREATE_NO_WINDOW, c.show);
    EXPECT_EQ(g.shown, c.shown) << c.start;
    EXPECT_EQ(g.station, 1) << c.start;
  }
}

}  // namespace
