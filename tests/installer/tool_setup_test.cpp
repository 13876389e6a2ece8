// The tool set-up stage, run in a scratch working directory that holds the stand-in tool as
// ./arduino-cli; its console lines are captured from file descriptor 1.
#include "installer/tool_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "support/expected_transcript.h"
#include "support/stand_in_log.h"
#include "toolrun/fixtures.h"

namespace {

using Words = std::vector<std::string>;

// The eight commands as the user sees them: message, then the words the tool receives.
const std::vector<expected::Command>& kCommands = expected::stageCommands();

// The failure report of a run with status 1 and no output: "Error:", the tool path and all
// seven texts.
std::string reportStatus1(const std::string& app, const Words& w) {
  // Each report pads the words to exactly seven, with an empty word for each missing one, so a
  // two-word command like config init ends in five trailing blanks. With no output, the report
  // ends with "Output:" and two blanks.
  std::string s = "Error: " + app;
  for (size_t i = 0; i < 7; ++i) s += " " + (i < w.size() ? w[i] : std::string());
  return s + "\nexit status 1\nOutput:  \n";
}

// Counts only lines ended by '\n' whose whole text equals line, so a final piece without a line
// end is never counted. For example, "a\n\nb" has 1 empty line.
size_t countLines(const std::string& out, const std::string& line) {
  size_t n = 0, start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    if (out.compare(start, end - start, line) == 0 && end - start == line.size()) ++n;
  return n;
}

// SetUp saves the working directory, and TearDown puts it back before ToolDir's own teardown. A
// test that stops early therefore still leaves the process where it started.
class ToolSetupTest : public toolrun_test::ToolDir {
 protected:
  void SetUp() override {
    ToolDir::SetUp();
    saved_ = std::filesystem::current_path();
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    ToolDir::TearDown();
  }

  // Runs the stage in `dir` (made if missing, the stand-in put there as arduino-cli).
  std::string runStage(const std::string& dir) {
    std::filesystem::create_directories(dir);
    installTool("arduino-cli", 0755, dir);
    // toolSetup finds ./arduino-cli through the working directory. The capture starts after the
    // directory change and is taken before the directory is restored.
    std::filesystem::current_path(dir);
    toolrun_test::StdoutCapture capture;
    installer::toolSetup();
    std::string out = capture.take();
    std::filesystem::current_path(saved_);
    return out;
  }

  void expectEightRunsIn(const std::string& cwd) {
    auto records = standin::readLog(logPath());
    // Asserting the count first stops the loop from indexing records past the end of the log.
    ASSERT_EQ(records.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(records[i].args, kCommands[i].words);
      EXPECT_EQ(records[i].cwd, cwd);
    }
  }

  std::filesystem::path saved_;
};

TEST_F(ToolSetupTest, AllRunsSucceed) {
  std::string out = runStage(dir_);
  EXPECT_EQ(out, expected::completeRun().stage);
  expectEightRunsIn(dir_);
}

TEST_F(ToolSetupTest, OutputWithoutLineEndAndEmptyOutput) {
  // Only the planned commands are given output. The standard-error text "hidden" must never reach
  // the console.
  plan(
      "core update-index => out=\"no line end\"\n"
      "core install => exit=0\n"
      "board list => out=\"two\\nlines\\n\" err=\"hidden\\n\"\n");
  std::string out = runStage(dir_);
  // The first command shows only its message line. Each later command shows its message, then its
  // output as sent, then one line break.
  std::string expected = std::string(kCommands[0].message) + "\n" + kCommands[1].message + "\nno line end\n";
  for (int i = 2; i < 7; ++i) expected += std::string(kCommands[i].message) + "\n\n";
  expected += std::string(kCommands[7].message) + "\ntwo\nlines\n\n";
  EXPECT_EQ(out, expected);
}

TEST_F(ToolSetupTest, EveryRunFails) {
  // "*" matches every command, so all eight runs fail with status 1.
  plan("* => err=\"never shown\\n\" exit=1\n");
  std::string out = runStage(dir_);
  const std::string app = dir_ + "/arduino-cli";
  std::string expected;
  for (int i = 0; i < 8; ++i) {
    expected += std::string(kCommands[i].message) + "\n" + reportStatus1(app, kCommands[i].words);
    expected += i == 0 ? "\n" : "\n\n";
  }
  EXPECT_EQ(out, expected);
  EXPECT_EQ(countLines(out, ""), 15u);
  EXPECT_EQ(out.find("never shown"), std::string::npos);
  expectEightRunsIn(dir_);
}

TEST_F(ToolSetupTest, OnlyCommandOneFails) {
  plan("config init => out=\"config output\\n\" exit=1\n");
  std::string out = runStage(dir_);
  const std::string app = dir_ + "/arduino-cli";
  // The expected text stops at command 2's message, so only the first two commands are compared.
  EXPECT_EQ(out.substr(0, out.find(kCommands[2].message)),
            "Initializing new arduino configuration...\n"
            "Error: " +
                app +
                " config init     \n"
                "exit status 1\n"
                "Output:  config output\n"
                "\n"  // the collected output ended in a line break
                "\n"  // the stage's one empty line after command 1
                "Upading the default arduino configuration...\n"
                "core update-index --config-file arduino-cli.yaml\n\n");
  EXPECT_EQ(countLines(out, "exit status 1"), 1u);
}

TEST_F(ToolSetupTest, CommandEightFails) {
  // The exit status is reported as given. Output without a line end gets one, then the stage's
  // empty line, which is why the tail ends in "\n\n".
  plan("board list => out=\"no boards\" exit=2\n");
  std::string out = runStage(dir_);
  const std::string app = dir_ + "/arduino-cli";
  const std::string tail =
      "Installing the CH32V00x framework...\n"
      "core install WCH:ch32v --config-file arduino-cli.yaml\n\n"
      "Checking the connected boards...\n"
      "Error: " +
      app +
      " board list     \n"
      "exit status 2\n"
      "Output:  no boards\n"
      "\n\n";
  // This assert keeps the substr below from starting before the beginning of out.
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  EXPECT_EQ(countLines(out, "exit status 2"), 1u);
}

TEST_F(ToolSetupTest, WorkingDirectoryWithBlanks) {
  // The path has one blank and two blanks in a row, to show they are kept as they are.
  const std::string dir = dir_ + "/with blank/and  two";
  std::string out = runStage(dir);
  EXPECT_EQ(countLines(out, "board list"), 1u);
  EXPECT_EQ(out.find("Error:"), std::string::npos);
  expectEightRunsIn(dir);

  // A failed run names the tool path unquoted.
  plan("board list => exit=1\n");
  out = runStage(dir);
  // The log holds both runs, so only the console text of the second run is checked here.
  EXPECT_NE(out.find("Error: " + dir + "/arduino-cli board list     \n"), std::string::npos);
}

TEST_F(ToolSetupTest, WorkingDirectoryAtTheRootGetsOneSeparator) {
  // The test needs /arduino-cli to be absent, so that every run fails with the exec error.
  if (std::filesystem::exists("/arduino-cli")) GTEST_SKIP() << "/arduino-cli exists";
  std::filesystem::current_path("/");
  std::string out;
  {
    toolrun_test::StdoutCapture capture;
    installer::toolSetup();
    out = capture.take();
  }
  std::filesystem::current_path(saved_);
  // Joining the root with the tool name gives "/arduino-cli", not "//arduino-cli".
  EXPECT_EQ(out.substr(0, out.find("Upading")),
            "Initializing new arduino configuration...\n"
            "Error: /arduino-cli config init     \n"
            "exec: \"/arduino-cli\": file does not exist\n"
            "Output:  \n"
            "\n");
  EXPECT_EQ(countLines(out, "exec: \"/arduino-cli\": file does not exist"), 8u);
}

TEST_F(ToolSetupTest, UnreadableWorkingDirectoryFallsBackToTheBareName) {
  // A removed working directory cannot be read; the bare name is then found in PATH.
  const std::string bin = dir_ + "/bin", gone = dir_ + "/gone";
  std::filesystem::create_directories(bin);
  installTool("arduino-cli", 0755, bin);
  env_.set("PATH", bin);
  std::filesystem::create_directories(gone);
  std::filesystem::current_path(gone);
  // Removing the directory the process stands in makes reading the working directory fail.
  std::filesystem::remove(gone);

  std::string out;
  {
    toolrun_test::StdoutCapture capture;
    installer::toolSetup();
    out = capture.take();
  }
  std::filesystem::current_path(saved_);

  const std::string systemText = platform::systemErrorText(ENOENT);
  size_t firstEnd = out.find('\n');
  ASSERT_NE(firstEnd, std::string::npos);
  const std::string first = out.substr(0, firstEnd);
  // The first line must end with the system's text for ENOENT. Only the ending is checked, since
  // the start of the line is not fixed.
  EXPECT_TRUE(first.size() >= systemText.size() &&
              first.compare(first.size() - systemText.size(), systemText.size(), systemText) == 0)
      << first;
  const std::string next =
      "Initializing new arduino configuration...\n"
      "Upading the default arduino configuration...\n"
      "core update-index --config-file arduino-cli.yaml\n\n";
  EXPECT_EQ(out.substr(firstEnd + 1, next.size()), next);
  EXPECT_EQ(standin::readLog(logPath()).size(), 8u);

  // With no tool in PATH either, each run reports the bare name as not found.
  env_.set("PATH", dir_ + "/empty");
  // The first removal left nothing to enter, so the directory is made and removed again.
  std::filesystem::create_directories(gone);
  std::filesystem::current_path(gone);
  std::filesystem::remove(gone);
  {
    toolrun_test::StdoutCapture capture;
    installer::toolSetup();
    out = capture.take();
  }
  std::filesystem::current_path(saved_);
  // Each of the eight runs reports the bare name as not found.
  EXPECT_EQ(countLines(out, "exec: \"arduino-cli\": executable file not found in %PATH%"), 8u);
  EXPECT_EQ(countLines(out, "Error: arduino-cli config init     "), 1u);
}

}  // namespace
