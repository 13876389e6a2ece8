// The command runner's Win32 back end against the stand-in tool: program look-up by PATHEXT,
// the command line, the pipes, exit statuses and the failure report.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/win32_api.h"
#include "support/captured_stdout.h"
#include "support/scratch_dir.h"
#include "support/stand_in_log.h"
#include "support/stand_in_paths.h"
#include "toolrun/process_native.h"
#include "toolrun/run_command.h"
#include "toolrun/wait_hook_check.h"

namespace {

using platform::win32::Handle;
using platform::win32::narrow;
using platform::win32::widen;

// Sets an environment variable (or removes it, for nullopt) for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, std::optional<std::string> value) : name_(widen(name)) {
    wchar_t buf[32768];
    DWORD n = ::GetEnvironmentVariableW(name_.c_str(), buf, 32768);
    if (n > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) saved_ = std::wstring(buf, n);
    ::SetEnvironmentVariableW(name_.c_str(), value ? widen(*value).c_str() : nullptr);
  }
  ~ScopedEnv() { ::SetEnvironmentVariableW(name_.c_str(), saved_ ? saved_->c_str() : nullptr); }

 private:
  std::wstring name_;
  std::optional<std::wstring> saved_;
};

class ProcessWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // A blank and letters outside ASCII in the tool's directory.
    dir_ = narrow(scratch::makeDir(std::filesystem::path(widen("mv proc \xC3\xBC\xC3\xB1 "))).wstring());
    ASSERT_FALSE(dir_.empty());
    app_ = dir_ + "\\arduino-cli";
  }
  void TearDown() override { std::filesystem::remove_all(std::filesystem::path(widen(dir_))); }

  void placeTool(const std::string& name) {
    std::filesystem::copy_file(std::filesystem::path(widen(standin::toolPath())),
                               std::filesystem::path(widen(name)),
                               std::filesystem::copy_options::overwrite_existing);
  }
  void writeText(const std::string& name, const std::string& text) {
    std::ofstream(std::filesystem::path(widen(name)), std::ios::binary) << text;
  }
  std::string readText(const std::string& name) {
    std::ifstream in(std::filesystem::path(widen(name)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  struct Run {
    toolrun::CommandResult result;
    std::string console;
  };
  // Runs `app` with a plan for the stand-in.
  Run run(const std::string& app, const std::string& plan, const std::string& a0, const std::string& a1 = "",
          const std::string& a2 = "") {
    writeText(dir_ + "\\plan.txt", plan);
    ScopedEnv planEnv("STANDIN_PLAN", dir_ + "\\plan.txt");
    ScopedEnv logEnv("STANDIN_LOG", dir_ + "\\log.txt");
    CapturedStdout capture;
    Run r;
    r.result = runCommand(app, a0, a1, a2, "", "", "", "");
    r.console = capture.take();
    return r;
  }

  std::string dir_;
  std::string app_;
};

TEST_F(ProcessWin32Test, WordsArriveUnchangedInADirectoryWithABlankAndNonAsciiLetters) {
  placeTool(app_ + ".exe");
  Run r = run(app_, "* => echo", "core", "", "in \"st\" all\\");
  EXPECT_TRUE(r.result.ret) << r.console;
  EXPECT_EQ(r.result.out, "core  in \"st\" all\\\n");
  EXPECT_EQ(r.console, "");
  // The record holds the words one by one (the empty one included) and the working directory.
  std::string log = readText(dir_ + "\\log.txt");
  EXPECT_EQ(log.rfind("{\"args\":[\"core\",\"\",\"in \\\"st\\\" all\\\\\"],\"cwd\":", 0), 0u) << log;
}

TEST_F(ProcessWin32Test, AllEmptyTextsGiveOneEmptyWord) {
  placeTool(app_ + ".exe");
  Run r = run(app_, "* => echo", "");
  EXPECT_TRUE(r.result.ret) << r.console;
  EXPECT_EQ(readText(dir_ + "\\log.txt").rfind("{\"args\":[\"\"],", 0), 0u);
}

TEST_F(ProcessWin32Test, StandardInputIsTheNullDeviceAndStandardErrorIsDropped) {
  placeTool(app_ + ".exe");
  Run r = run(app_, "* => err=noise stdin out=done", "x");
  EXPECT_TRUE(r.result.ret) << r.console;
  EXPECT_EQ(r.result.out, "stdin:0\ndone");
}

TEST_F(ProcessWin32Test, BothStreamsAreReadAtOnce) {
  placeTool(app_ + ".exe");
  const size_t size = 4 << 20;
  Run r = run(app_, "* => bothbytes=" + std::to_string(size), "board", "list");
  ASSERT_TRUE(r.result.ret) << r.console.substr(0, 200);
  ASSERT_EQ(r.result.out.size(), size);
  for (size_t i = 0; i < size; i += 4099) ASSERT_EQ(r.result.out[i], standin::patternByte(i)) << i;
}

TEST_F(ProcessWin32Test, ExitStatusesInTheReport) {
  placeTool(app_ + ".exe");
  const struct {
    std::string status;
    std::string line2;
  } cases[] = {
      {"2", "exit status 2"},
      {"65535", "exit status 65535"},
      {"65536", "exit status 0x10000"},
      {"0xffffffff", "exit status 0xffffffff"},
  };
  for (const auto& c : cases) {
    Run r = run(app_, "* => out=\"partial\\n\" exit=" + c.status, "config", "init");
    EXPECT_FALSE(r.result.ret);
    EXPECT_EQ(r.result.out, "");
    EXPECT_EQ(r.console, "Error: " + app_ + " config init     \n" + c.line2 + "\nOutput:  partial\n\n")
        << c.status;
  }
}

TEST_F(ProcessWin32Test, PathextDecidesTheProgramFile) {
  // A .exe that is no program: starting it fails, so a success shows which file ran.
  const std::string notAProgram = "this is not a program";
  const struct {
    const char* label;
    std::optional<std::string> pathext;
    bool com, exe, bare;  // which files exist: .com and .exe are the stand-in unless noted
    bool exeIsJunk;
    bool ok;
    bool bareIsJunk = false;
  } cases[] = {
      {"unset: .com before .exe", std::nullopt, true, true, false, true, true},
      {"empty: .com before .exe", std::string(""), true, true, false, true, true},
      {"capitals", std::string(".COM;.EXE"), true, true, false, true, true},
      {"pieces without a dot", std::string("EXE"), false, true, false, false, true},
      {"order kept", std::string(".exe;.com"), true, true, false, true, false},
      {"empty list: the path itself", std::string(";;"), false, true, true, false, true},
      // The candidates "arduino-cli. " and "arduino-cli." name no file: the bare name, which the
      // system would find for them by trimming, is never started while .exe is in the list.
      {"piece \". \"", std::string(". ;.EXE"), false, true, true, false, true, true},
      {"pieces \".\" and \" \"", std::string(".; ;.EXE"), false, true, true, false, true, true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(std::filesystem::path(widen(app_ + ".com")));
    std::filesystem::remove(std::filesystem::path(widen(app_ + ".exe")));
    std::filesystem::remove(std::filesystem::path(widen(app_)));
    if (c.com) placeTool(app_ + ".com");
    if (c.exe) {
      if (c.exeIsJunk)
        writeText(app_ + ".exe", notAProgram);
      else
        placeTool(app_ + ".exe");
    }
    if (c.bare) {
      if (c.bareIsJunk)
        writeText(app_, notAProgram);
      else
        placeTool(app_);
    }
    ScopedEnv pathext("PATHEXT", c.pathext);
    Run r = run(app_, "* => echo", "board", "list");
    EXPECT_EQ(r.result.ret, c.ok) << c.label << "\n" << r.console;
    if (!c.ok) {
      EXPECT_EQ(r.console.find("fork/exec " + app_ + ".exe: "), r.console.find('\n') + 1) << c.label << "\n"
                                                                                          << r.console;
    }
  }
}

TEST_F(ProcessWin32Test, EnvironmentGetsSystemRootAndNoStrayHandleIsInherited) {
  std::filesystem::copy_file(std::filesystem::path(widen(MARIVOLTA_CHILD_PROBE)),
                             std::filesystem::path(widen(app_ + ".exe")));
  const std::string probeValue = "a value with \xC3\xBC and = sign";
  ScopedEnv probe("MV_PROBE", probeValue);
  for (bool withSystemRoot : {true, false}) {
    // Without SYSTEMROOT the runner hands over a block of its own making; with it, ours as is.
    std::optional<ScopedEnv> systemRoot;
    if (!withSystemRoot) systemRoot.emplace("SYSTEMROOT", std::nullopt);
    Run r = run(app_, "", "env", "MV_PROBE");
    ASSERT_TRUE(r.result.ret) << r.console;
    EXPECT_EQ(r.result.out, probeValue + "\n") << withSystemRoot;
    // (Wine sets SYSTEMROOT in every new process itself, so there this holds either way.)
    Run s = run(app_, "", "env", "SYSTEMROOT");
    wchar_t windowsDir[MAX_PATH + 1];
    UINT n = ::GetSystemWindowsDirectoryW(windowsDir, MAX_PATH + 1);
    if (!withSystemRoot) {
      EXPECT_EQ(s.result.out, narrow(std::wstring_view(windowsDir, n)) + "\n");
    }
  }
  // An inheritable handle of ours that is not one of the child's standard handles.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  Handle event(::CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  std::string value = std::to_string(reinterpret_cast<uintptr_t>(event.get()));
  Run r = run(app_, "", "handle", value);
  ASSERT_TRUE(r.result.ret) << r.console;
  EXPECT_EQ(r.result.out, "closed\n");
}

TEST_F(ProcessWin32Test, NoProgramFile) {
  std::string quoted = "\"";
  for (char ch : app_) quoted += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
  quoted += "\"";
  {
    ScopedEnv pathext("PATHEXT", std::nullopt);
    Run r = run(app_, "", "board", "list");
    EXPECT_FALSE(r.result.ret);
    EXPECT_EQ(r.console,
              "Error: " + app_ + " board list     \nexec: " + quoted + ": file does not exist\nOutput:  \n");
  }
  {
    // No extension to try: the path itself is the only candidate, looked up by the system.
    ScopedEnv pathext("PATHEXT", ";");
    Run r = run(app_, "", "board", "list");
    EXPECT_FALSE(r.result.ret);
    std::string prefix = "Error: " + app_ + " board list     \nexec: " + quoted + ": CreateFile " + app_ + ": ";
    EXPECT_EQ(r.console.rfind(prefix, 0), 0u) << r.console;
    std::filesystem::create_directory(std::filesystem::path(widen(app_)));
    Run d = run(app_, "", "board", "list");
    EXPECT_EQ(d.console,
              "Error: " + app_ + " board list     \nexec: " + quoted + ": permission denied\nOutput:  \n");
  }
}

// The extended-length form of `path`, which every file call takes whatever its length and names.
std::wstring extended(const std::string& path) { return platform::win32::extendedPath(path).wide; }

// Makes `dir` the working directory for the life of the object. Given with a backslash at its
// end, so that a last element that is a device name stays a folder.
class WorkingDirectoryAt {
 public:
  explicit WorkingDirectoryAt(const std::string& dir) {
    EXPECT_GT(::GetCurrentDirectoryW(MAX_PATH, saved_), 0u);
    EXPECT_TRUE(::SetCurrentDirectoryW(widen(dir + "\\").c_str())) << dir;
  }
  ~WorkingDirectoryAt() { ::SetCurrentDirectoryW(saved_); }
  WorkingDirectoryAt(const WorkingDirectoryAt&) = delete;
  WorkingDirectoryAt& operator=(const WorkingDirectoryAt&) = delete;

 private:
  wchar_t saved_[MAX_PATH] = {};
};

// The working directory that the stand-in recorded in its last log line.
std::string recordedDirectory(const std::string& log) {
  const std::string key = "\"cwd\":";
  size_t at = log.rfind(key);
  if (at == std::string::npos) return "<no record>";
  at += key.size();
  return standin::readJsonString(log, at).value_or("<unreadable record>");
}

// What the back end hands CreateProcessW, read back: the plain forms wherever they fit the classic
// limit, so a tool path of 256 to 259 UTF-16 units, whose extended-length form would not fit, is
// handed over plain (launch.h); the working directory with the backslash at its end. (Wine, too,
// fails to start the tool there when it is handed the extended forms.)
TEST_F(ProcessWin32Test, CreateProcessIsHandedThePlainFormsWhereTheyFit) {
  const std::string tool = "\\arduino-cli.exe";
  const size_t base = widen(dir_).size() + 1;  // the folder below dir_ and its backslash
  for (size_t length : {256u, 259u, 260u}) {
    const std::string folder = dir_ + "\\" + std::string(length - tool.size() - base, 'f');
    const std::string program = folder + tool;
    ASSERT_EQ(widen(program).size(), length);
    ASSERT_TRUE(::CreateDirectoryW(extended(folder).c_str(), nullptr)) << length;
    ASSERT_TRUE(::CopyFileW(extended(standin::toolPath()).c_str(), extended(program).c_str(), FALSE)) << length;
    {
      WorkingDirectoryAt cwd(folder);
      const auto paths = toolrun::startPaths(program);
      ASSERT_TRUE(paths.ok()) << paths.error().text();
      EXPECT_EQ(paths->program, length <= 259 ? widen(program) : L"\\\\?\\" + widen(program)) << length;
      EXPECT_EQ(paths->currentDirectory, widen(folder + "\\")) << length;
      if (length <= 259) {
        Run r = run(folder + "\\arduino-cli", "* => echo", "board", "list");
        EXPECT_TRUE(r.result.ret) << length << "\n" << r.console;
        EXPECT_EQ(r.result.out, "board list\n") << length;
      }
    }
    EXPECT_TRUE(::DeleteFileW(extended(program).c_str()));
    EXPECT_TRUE(::RemoveDirectoryW(extended(folder).c_str()));
  }
}

// A working folder whose last element is a device name is handed over plain with its backslash
// (launch.h gives Microsoft's words for it), and the tool starts in it. Wine starts the tool
// elsewhere when it is given the extended-length form of such a folder instead.
TEST_F(ProcessWin32Test, AWorkingFolderNamedLikeADeviceIsTheTools) {
  placeTool(app_ + ".exe");
  for (const std::string name : {"aux", "COM1", "con.txt", "nul.d"}) {
    const std::string folder = dir_ + "\\" + name;
    ASSERT_TRUE(::CreateDirectoryW(extended(folder).c_str(), nullptr)) << name;
    {
      WorkingDirectoryAt cwd(folder);
      const auto paths = toolrun::startPaths(app_ + ".exe");
      ASSERT_TRUE(paths.ok()) << paths.error().text();
      EXPECT_EQ(paths->currentDirectory, widen(folder + "\\")) << name;
      Run r = run(app_, "* => echo", "board", "list");
      EXPECT_TRUE(r.result.ret) << name << "\n" << r.console;
      EXPECT_EQ(recordedDirectory(readText(dir_ + "\\log.txt")), folder) << name;
    }
    EXPECT_TRUE(::RemoveDirectoryW(extended(folder).c_str())) << name;
  }
}

TEST_F(ProcessWin32Test, WaitHookIsCalledWhileAToolWithClosedStreamsRuns) {
  placeTool(app_ + ".exe");
  writeText(dir_ + "\\plan.txt", toolrun_test::kClosedStreamsPlan);
  ScopedEnv planEnv("STANDIN_PLAN", dir_ + "\\plan.txt");
  toolrun_test::expectWaitHookCalledWhileClosedStreamsRun(app_);
}

}  // namespace
