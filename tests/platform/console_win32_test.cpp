// The console's Win32 back end on a real console under Wine: tests/platform/console_probe.cpp,
// started with a console of its own, writes a line there and reads back what the console shows.
// The rule that cuts a line into UTF-8 and code-page runs is tested from a table in
// console_rules_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win32_api.h"
#include "support/probe_win32.h"
#include "support/scratch_dir.h"

namespace {

using platform::win32::widen;

// What the probe's console shows for its line under output code page `codePage`; waits at most
// two minutes.
std::string shownUnder(unsigned codePage, const std::filesystem::path& dir) {
  const std::filesystem::path report = dir / ("shown-" + std::to_string(codePage) + ".txt");
  std::wstring commandLine = L"console_probe " + std::to_wstring(codePage) + L" \"" + report.wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (!probe::run(widen(MARIVOLTA_CONSOLE_PROBE), commandLine, CREATE_NO_WINDOW, si)) return {};
  std::ifstream in(report, std::ios::binary);
  std::stringstream shown;
  shown << in.rdbuf();
  return shown.str();
}

// A tool's bytes on the console: UTF-8 shows as such whatever the code page; a byte that is not
// UTF-8 as the console's output code page reads it, as the console shows the same bytes written to
// it raw. E9 is "é" in 1252 and "Θ" in 437, 82 is "‚" in 1252 and "é" in 437, C4 D6 is "ÄÖ" in
// 1252 and "─╓" in 437; under 65001 none of them is a character.
TEST(ConsoleWin32, BytesThatAreNotUtf8ShowAsTheConsolesCodePageReadsThem) {
  const std::filesystem::path dir = scratch::makeDir("mv-console-");
  ASSERT_FALSE(dir.empty());
  struct Case {
    unsigned codePage;
    std::string shown;
  } cases[] = {
      {1252, "caf\u00e9 \u00e9 \u201a \u00c4\u00d6"},
      {437, "caf\u0398 \u00e9 \u00e9 \u2500\u2553"},
      {65001, "caf\ufffd \u00e9 \ufffd \ufffd\ufffd"},
  };
  for (const Case& c : cases) EXPECT_EQ(shownUnder(c.codePage, dir), c.shown) << c.codePage;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
