// runCommand against a real child: the stand-in tool, which records what it received and plays
// back a planned output and exit status.
#include "toolrun/run_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "support/stand_in_log.h"
#include "support/stand_in_paths.h"
#include "toolrun/failing_new.h"
#include "toolrun/fixtures.h"
#include "toolrun/process_native.h"
#include "toolrun/wait_hook_check.h"

namespace {

using Args = std::array<std::string, 7>;
using Words = std::vector<std::string>;
using toolrun_test::StdoutCapture;

// Spreads the seven-element array over runCommand's seven text parameters in order, so each case
// can write its arguments as one braced list.
toolrun::CommandResult run(const std::string& app, const Args& a) {
  return runCommand(app, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
}

// The tests below use its installTool, plan, logPath, dir_ and env_ members.
class RunCommandTest : public toolrun_test::ToolDir {};

// The index of the first byte of `out` that is not the stand-in's pattern, or out.size().
size_t firstNonPattern(std::string_view out) {
  // Compares byte i with standin::patternByte(i); a result equal to out.size() means every byte
  // matched, and an empty view also returns 0, its size.
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i] != standin::patternByte(i)) return i;
  return out.size();
}

// Only the run of empty texts at the end is dropped: "core", "", "install" keeps its inner empty
// word, and seven empty texts still leave one empty word rather than none.
TEST(ArgumentWords, TrailingEmptyTextsDropInnerOnesStay) {
  struct Case {
    Args args;
    Words words;
  } cases[] = {
      {{"board", "list", "", "", "", "", ""}, {"board", "list"}},
      {{"core", "", "install", "", "", "", ""}, {"core", "", "install"}},
      {{"", "", "", "", "", "", ""}, {""}},
      {{"", "", "", "", "", "", "x"}, {"", "", "", "", "", "", "x"}},
      {{"a", "", "", "", "", "", ""}, {"a"}},
      {{"", "b", "", "", "", "", ""}, {"", "b"}},
      {{"1", "2", "3", "4", "5", "6", "7"}, {"1", "2", "3", "4", "5", "6", "7"}},
  };
  // argumentWords is called on the Args array itself, the same seven texts runCommand receives.
  for (const Case& c : cases) EXPECT_EQ(toolrun::argumentWords(c.args), c.words);
}

// The switch to hexadecimal is between 65535 and 65536, and hexadecimal has the 0x prefix and no
// leading zeros, as 0x10000 shows.
TEST(ExitStatusText, DecimalUpTo65535ThenHex) {
  struct Case {
    uint32_t status;
    const char* text;
  } cases[] = {
      {1, "exit status 1"},
      {2, "exit status 2"},
      {255, "exit status 255"},
      {65535, "exit status 65535"},
      {65536, "exit status 0x10000"},
      {0xc0000005u, "exit status 0xc0000005"},
      {0xffffffffu, "exit status 0xffffffff"},
  };
  for (const Case& c : cases) EXPECT_EQ(toolrun::exitStatusText(c.status), c.text);
}

// The third line, "Output:" and two blanks before the output, is written by runCommand; the
// tests of whole reports below check it.
TEST(FailureReport, EveryTextPrintedWithOneBlankEach) {
  auto lines = toolrun::failureReport("/w/arduino-cli", {"config", "init", "", "", "", "", ""}, "exit status 2");
  EXPECT_EQ(lines[0], "Error: /w/arduino-cli config init     ");
  EXPECT_EQ(lines[1], "exit status 2");
  auto empty = toolrun::failureReport("", {"", "", "", "", "", "", ""}, "x");
  // One blank after "Error:", the empty program, then seven blanks before the seven empty texts
  // gives eight.
  EXPECT_EQ(empty[0], "Error:        ");  // "Error:" and eight blanks
  // A working folder may hold any byte: its controls are escaped, the rest kept.
  auto hostile =
      toolrun::failureReport("/w/\x1b[2J\\x\xc2\x85/arduino-cli", {"a\nb", "", "", "", "", "", ""}, "x");
  EXPECT_EQ(hostile[0], "Error: /w/\\x1b[2J\\x\\u0085/arduino-cli a\\nb      ");
}

// Each case is checked twice, through the echoed output and through the tool's own record, so
// quoting, blanks, backslashes and shell characters must reach the child as separate words
// unchanged.
TEST_F(RunCommandTest, ToolReceivesExactlyTheWordsOfTheList) {
  const std::string app = installTool();
  struct Case {
    Args args;
    Words words;
  } cases[] = {
      {{"board", "list", "", "", "", "", ""}, {"board", "list"}},
      {{"core", "", "install", "", "", "", ""}, {"core", "", "install"}},
      {{"", "", "", "", "", "", ""}, {""}},
      {{"a b", "say \"hi\"", "back\\slash\\", "\\\"", " ", "\t", "end\\\\"},
       {"a b", "say \"hi\"", "back\\slash\\", "\\\"", " ", "\t", "end\\\\"}},
      {{"", "", "", "", "", "", "last"}, {"", "", "", "", "", "", "last"}},
      {{"caf\xc3\xa9", "line\nbreak", "*", "$HOME", "'q'", "", ""},
       {"caf\xc3\xa9", "line\nbreak", "*", "$HOME", "'q'"}},
  };
  // One capture spans all runs, so any text printed by any successful run shows up at the end.
  StdoutCapture capture;
  for (const Case& c : cases) {
    toolrun::CommandResult r = run(app, c.args);
    EXPECT_TRUE(r.ret);
    std::string echoed;  // the default behaviour echoes the words joined by blanks
    for (size_t i = 0; i < c.words.size(); ++i) echoed += (i ? " " : "") + c.words[i];
    // Echoed words are joined by one blank and end in a newline, so the empty-word case expects
    // just "\n".
    EXPECT_EQ(r.out, echoed + "\n");
  }
  EXPECT_EQ(capture.take(), "");  // success prints nothing

  // One record per run, in case order; the recorded cwd shows the child starts in the test's
  // working directory.
  auto records = standin::readLog(logPath());
  ASSERT_EQ(records.size(), std::size(cases));
  const std::string cwd = std::filesystem::current_path().string();
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].args, cases[i].words) << "case " << i;
    EXPECT_EQ(records[i].cwd, cwd);
  }
}

// Carriage returns, NUL and 0xff bytes must survive, standard error must not be mixed into r.out,
// and a megabyte on standard error must not keep "after" from arriving on standard output.
TEST_F(RunCommandTest, OutputComesBackByteForByte) {
  const std::string app = installTool();
  struct Case {
    const char* rule;
    std::string out;
  } cases[] = {
      {"* => out=\"a\\r\\nb\\x00c\\xff\\n\\n\" err=\"noise\\n\"", std::string("a\r\nb\0c\xff\n\n", 9)},
      {"* => out=\"no line end\"", "no line end"},
      {"* => exit=0", ""},
      {"* => err=\"only on standard error\\n\"", ""},
      {"* => errbytes=1000000 out=after", "after"},
  };
  for (const Case& c : cases) {
    // Each rule replaces the previous plan; "*" appears to match any argument list.
    plan(std::string(c.rule) + "\n");
    StdoutCapture capture;
    toolrun::CommandResult r = run(app, {"core", "list", "", "", "", "", ""});
    EXPECT_TRUE(r.ret) << c.rule;
    EXPECT_EQ(r.out, c.out) << c.rule;
    EXPECT_EQ(capture.take(), "") << c.rule;
  }
}

// On failure r.out is empty and the output moves into the report: "one line\n" becomes "Output:
// one line\n" plus runCommand's closing newline.
TEST_F(RunCommandTest, NonZeroStatusGivesTheReport) {
  const std::string app = installTool();
  struct Case {
    const char* rule;
    std::string lines23;
  } cases[] = {
      {"* => out=\"one line\\n\" exit=2", "exit status 2\nOutput:  one line\n\n"},
      {"* => exit=1", "exit status 1\nOutput:  \n"},
      {"* => out=partial err=hidden exit=255", "exit status 255\nOutput:  partial\n"},
      // POSIX keeps the low 8 bits of a status.
      {"* => exit=65535", "exit status 255\nOutput:  \n"},
  };
  for (const Case& c : cases) {
    plan(std::string(c.rule) + "\n");
    StdoutCapture capture;
    // The report's first line repeats the program and the seven texts, hence "config init" and
    // five blanks.
    toolrun::CommandResult r = run(app, {"config", "init", "", "", "", "", ""});
    EXPECT_FALSE(r.ret);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(capture.take(), "Error: " + app + " config init     \n" + c.lines23) << c.rule;
  }
}

// Signal 9 is reported by its name, "signal: Killed", and the output written before the kill still
// appears in the report.
TEST_F(RunCommandTest, ToolEndedBySignalIsAFailure) {
  const std::string app = installTool();
  plan("* => out=\"before\\n\" raise=9\n");
  StdoutCapture capture;
  toolrun::CommandResult r = run(app, {"board", "list", "", "", "", "", ""});
  EXPECT_FALSE(r.ret);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(capture.take(), "Error: " + app + " board list     \nsignal: Killed\nOutput:  before\n\n");
}

// The installer ignores SIGPIPE and SIGXFSZ, and an ignored signal stays ignored across exec;
// the tool must not inherit that.
TEST_F(RunCommandTest, ToolStartsWithSigpipeAndSigxfszAtTheirDefaults) {
  const std::string app = installTool();
  plan("* => sigpipe sigxfsz\n");
  struct sigaction ignore {
  }, oldPipe{}, oldSize{};
  ignore.sa_handler = SIG_IGN;
  // Both old dispositions are saved and restored after the run so later tests in the process are
  // unaffected.
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &oldPipe), 0);
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &oldSize), 0);
  toolrun::CommandResult r = run(app, {"x", "", "", "", "", "", ""});
  ::sigaction(SIGPIPE, &oldPipe, nullptr);
  ::sigaction(SIGXFSZ, &oldSize, nullptr);
  EXPECT_TRUE(r.ret);
  // The tool reports each signal's disposition as it found it at start.
  EXPECT_EQ(r.out, "sigpipe:default\nsigxfsz:default\n");
}

#ifdef __linux__
// The set of ignored signals that `text` shows after `label`, as /proc shows it: 16 hexadecimal
// digits, bit N-1 for signal N.
uint64_t ignoredSignals(const std::string& text, const std::string& label) {
  // Returns all ones when the label is absent, so a missing field cannot compare equal to an
  // expected set built from a real one.
  const size_t at = text.find(label);
  // The field is read as 16 hexadecimal digits; signal N is bit N-1.
  return at == std::string::npos ? ~uint64_t{0} : std::stoull(text.substr(at + label.size(), 16), nullptr, 16);
}

// As a shell's exec starts it: every signal at its default, the C library's own (32 and 33,
// which glibc's posix_spawn hands over ignored) and the two the installer ignores included; a
// signal the installer was started with ignored (here SIGHUP, as under nohup) stays ignored.
TEST_F(RunCommandTest, ToolStartsWithEverySignalAtItsDefault) {
  const std::string app = installTool();
  plan("* => sigign\n");
  struct sigaction ignore {
  }, oldHup{}, oldPipe{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &oldHup), 0);
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &oldPipe), 0);
  // Read after SIGHUP and SIGPIPE are ignored, so the SigIgn field includes both.
  std::ifstream in("/proc/self/status");
  const std::string own((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  toolrun::CommandResult r = run(app, {"x", "", "", "", "", "", ""});
  ::sigaction(SIGHUP, &oldHup, nullptr);
  ::sigaction(SIGPIPE, &oldPipe, nullptr);
  ASSERT_TRUE(r.ret);
  // Signal 1 (SIGHUP) maps to bit 0 and SIGPIPE (13) to bit 12.
  auto bit = [](int signal) { return uint64_t{1} << (signal - 1); };
  // From our own set, SIGPIPE, SIGXFSZ, 32 and 33 must be cleared for the child; everything else,
  // SIGHUP included, must carry over unchanged.
  const uint64_t expected = ignoredSignals(own, "SigIgn:\t") & ~(bit(SIGPIPE) | bit(SIGXFSZ) | bit(32) | bit(33));
  const std::string out(r.out.view());
  EXPECT_EQ(ignoredSignals(out, "sigign:"), expected) << out;
  // Guards the check itself: without an inherited ignored signal, an equal empty set would prove
  // nothing.
  EXPECT_NE(expected & bit(SIGHUP), 0u);
}
#endif

// The log file never appearing shows no process ran at all.
TEST_F(RunCommandTest, MissingToolIsNotStarted) {
  const std::string app = dir_ + "/arduino-cli";
  StdoutCapture capture;
  toolrun::CommandResult r =
      run(app, {"core", "install", "esp32:esp32", "--config-file", "arduino-cli.yaml", "", ""});
  EXPECT_FALSE(r.ret);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(capture.take(), "Error: " + app +
                                " core install esp32:esp32 --config-file arduino-cli.yaml  \n"
                                "exec: \"" +
                                app +
                                "\": file does not exist\n"
                                "Output:  \n");
  // The tool writes its log only when it runs.
  EXPECT_FALSE(std::filesystem::exists(logPath()));
}

// The path shows up twice with different escaping: the first line escapes only the tab, while the
// quoted exec line also escapes the quotes and the backslash.
TEST_F(RunCommandTest, QuotedFormOfTheMissingPathEscapes) {
  const std::string app = dir_ + "/a \"b\"\\c\tx";
  StdoutCapture capture;
  EXPECT_FALSE(run(app, {"x", "", "", "", "", "", ""}).ret);
  EXPECT_EQ(capture.take(), "Error: " + dir_ + "/a \"b\"\\c\\tx x      \n" + "exec: \"" + dir_ +
                                "/a \\\"b\\\"\\\\c\\tx\": file does not exist\nOutput:  \n");
}

// A 0644 file, a directory and a directory whose name has control bytes are all refused with
// "fork/exec ...: Permission denied", unlike the "exec:" text of a missing file.
TEST_F(RunCommandTest, FileThatCannotBeExecutedIsRefusedByTheSystem) {
  const std::string notExecutable = installTool("arduino-cli", 0644);
  std::filesystem::create_directory(dir_ + "/folder");
  std::filesystem::create_directory(dir_ + "/e\x1b[2J\x7f");
  struct Case {
    std::string app;
    std::string shown;
  } cases[] = {
      {notExecutable, notExecutable},
      {dir_ + "/folder", dir_ + "/folder"},
      {dir_ + "/e\x1b[2J\x7f", dir_ + "/e\\x1b[2J\\x7f"},
  };
  for (const Case& c : cases) {
    StdoutCapture capture;
    EXPECT_FALSE(run(c.app, {"board", "list", "", "", "", "", ""}).ret);
    EXPECT_EQ(capture.take(),
              "Error: " + c.shown + " board list     \nfork/exec " + c.shown + ": Permission denied\nOutput:  \n");
  }
}

// A bare name is looked up through PATH only, never the working directory; the relative entries in
// the PATH values below resolve under dir_ once the working directory changes.
TEST_F(RunCommandTest, BareNameIsSearchedInPathOnly) {
  std::filesystem::create_directory(dir_ + "/bin");
  installTool("tool-in-path", 0755, dir_ + "/bin");
  installTool("tool-in-cwd");  // in the working directory only
  installTool("tool-in-relative-entry", 0755, dir_ + "/bin");
  const std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(dir_);
  // A relative entry, a missing folder and an empty entry come before the absolute bin folder,
  // which is where tool-in-path is found.
  env_.set("PATH", "bin:" + dir_ + "/missing::" + dir_ + "/bin");

  {
    StdoutCapture capture;
    toolrun::CommandResult r = run("tool-in-path", {"board", "list", "", "", "", "", ""});
    EXPECT_TRUE(r.ret);
    EXPECT_EQ(r.out, "board list\n");
    EXPECT_EQ(capture.take(), "");
  }
  env_.set("PATH", "bin:.:" + dir_ + "/missing");
  // Each of these expects failure: "." and the relative "bin" would reach tool-in-cwd and
  // tool-in-relative-entry from dir_, yet both are still reported as not found.
  for (const char* name : {"tool-in-cwd", "tool-in-relative-entry", "nowhere"}) {
    StdoutCapture capture;
    EXPECT_FALSE(run(name, {"board", "list", "", "", "", "", ""}).ret);
    EXPECT_EQ(capture.take(), std::string("Error: ") + name + " board list     \nexec: \"" + name +
                                  "\": executable file not found in %PATH%\nOutput:  \n");
  }
  // The earlier working directory is restored only here, so a fatal assertion above would skip it.
  std::filesystem::current_path(cwd);
}

// 64 MiB is written on both streams at once; a runner that drained one pipe before the other would
// block once the other pipe filled.
TEST_F(RunCommandTest, LargeOutputOnBothStreamsAtOnceDoesNotStall) {
  const std::string app = installTool();
  // 64u << 20 is 67108864 bytes.
  const uint64_t size = 64u << 20;
  plan("* => bothbytes=" + std::to_string(size) + "\n");
  toolrun::CommandResult r = run(app, {"board", "list", "", "", "", "", ""});
  ASSERT_TRUE(r.ret);
  ASSERT_EQ(r.out.size(), size);
  EXPECT_EQ(firstNonPattern(r.out), size) << "output differs first at that byte";
}

TEST_F(RunCommandTest, OutputOfEverySizeComesBackWhole) {
  const std::string app = installTool();
  // Sizes on either side of where the collected output's memory grows (64 KiB, then twice as
  // much each time) and of a few other powers of two.
  const uint64_t k = 64u << 10, m = 1u << 20;
  const uint64_t sizes[] = {1,
                            k - 1,
                            k,
                            k + 1,
                            k + 2 * m,
                            k + 2 * m + 1,
                            k + 4 * m - 1,
                            k + 4 * m,
                            k + 6 * m,
                            k + 8 * m + 1,
                            k + 16 * m + 4097};
  for (uint64_t size : sizes) {
    plan("* => outbytes=" + std::to_string(size) + "\n");
    toolrun::CommandResult r = run(app, {"board", "list", "", "", "", "", ""});
    ASSERT_TRUE(r.ret) << size;
    ASSERT_EQ(r.out.size(), size);
    EXPECT_EQ(firstNonPattern(r.out), size) << "output of " << size << " bytes differs there";
  }
}

// (5u << 20) + 3 is 5242883 bytes, all of which must appear in the printed report.
TEST_F(RunCommandTest, LargeOutputOfAFailedRunIsInTheReport) {
  const std::string app = installTool();
  const uint64_t size = (5u << 20) + 3;
  plan("* => outbytes=" + std::to_string(size) + " exit=3\n");
  StdoutCapture capture;
  toolrun::CommandResult r = run(app, {"board", "list", "", "", "", "", ""});
  EXPECT_FALSE(r.ret);
  EXPECT_EQ(r.out, "");
  const std::string head = "Error: " + app + " board list     \nexit status 3\nOutput:  ";
  const std::string printed = capture.take();
  // The printed text is the header, the whole output, then the one closing newline.
  ASSERT_EQ(printed.size(), head.size() + size + 1);
  EXPECT_EQ(printed.substr(0, head.size()), head);
  EXPECT_EQ(printed.back(), '\n');
  const std::string output = printed.substr(head.size(), size);
  EXPECT_EQ(firstNonPattern(output), size) << "reported output differs there";
}

TEST_F(RunCommandTest, StandardInputIsTheNullDeviceAndNoDescriptorLeaks) {
  const std::string app = installTool();
  plan("* => stdin openfds\n");
  // Make our own standard input a pipe with data in it, and hold a descriptor open without
  // close-on-exec: the tool must see neither.
  int fds[2];
  // Four bytes in a pipe that is then made our standard input; the tool must not read them.
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "leak", 4), 4);
  ::close(fds[1]);
  int savedStdin = ::dup(0);
  ::dup2(fds[0], 0);
  ::close(fds[0]);
  // Opened without close-on-exec, so it would be inherited unless the runner closes it for the
  // child.
  int inheritable = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(inheritable, 0);

  toolrun::CommandResult r = run(app, {"x", "", "", "", "", "", ""});

  ::close(inheritable);
  ::dup2(savedStdin, 0);
  ::close(savedStdin);
  EXPECT_TRUE(r.ret);
  // The child's standard input yields none of the pipe's bytes, and no descriptor beyond the
  // standard ones appears in the tool's list.
  EXPECT_EQ(r.out, "stdin:0\nfds:\n");
}

// Memory that runs out anywhere in a run is a failed run, never an exception out of runCommand
// nor a child left behind: each allocation that a run makes fails in turn, one per run.
TEST_F(RunCommandTest, EachAllocationThatFailsMakesAFailedRunAtMost) {
  const std::string app = installTool();
  plan("* => out=\"fine\\n\"\n");
  const std::string report = "Error: " + app + " board list     \nCannot allocate memory\nOutput:  \n";
  long failures = 0;
  // Each pass lets k allocations through and fails the next, so successive passes move the failure
  // one allocation later.
  for (long k = 0; k < 100000; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    StdoutCapture capture;
    toolrun::CommandResult r;
    bool escaped = false;
    toolrun_test::allocationsLeft = k;
    try {
      r = runCommand(app, "board", "list", "", "", "", "", "");
    } catch (const std::bad_alloc&) {
      escaped = true;
    }
    // exchange(-1) reads the counter and turns injection off, so the checks below allocate
    // normally; a negative value shows a failure was injected during the run.
    const bool failed = toolrun_test::allocationsLeft.exchange(-1) < 0;
    const std::string printed = capture.take();
    ASSERT_FALSE(escaped);
    // With no child process left, waitpid returns -1 (no children); a running or unreaped child
    // would give 0 or its pid.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child was left behind";
    if (!failed) {
      // The run made fewer than k + 1 allocations: every one of them has had its turn.
      EXPECT_TRUE(r.ret);
      EXPECT_EQ(r.out, "fine\n");
      // Requires that at least one earlier run had an allocation fail, so the loop actually
      // exercised the failure paths.
      EXPECT_GT(failures, 0);
      return;
    }
    ++failures;
    // An injected failure may still end in success, but then the output must be whole; otherwise
    // the report must be exactly the memory one.
    if (r.ret) {
      EXPECT_EQ(r.out, "fine\n");
    } else {
      EXPECT_EQ(printed, report);
    }
  }
  // Reached only when 100000 allocations were not enough for one run to complete.
  ADD_FAILURE() << "the run never got through";
}

TEST_F(RunCommandTest, WaitHookIsCalledWhileAToolWithClosedStreamsRuns) {
  const std::string app = installTool();
  // The check itself is shared and takes the installed tool's path.
  plan(toolrun_test::kClosedStreamsPlan);
  toolrun_test::expectWaitHookCalledWhileClosedStreamsRun(app);
}

}  // namespace
