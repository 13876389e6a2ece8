#pragma once
// The seam between the command runner and the operating system: one back end per system
// (process_posix.cpp, process_win32.cpp), chosen by the build. The runner itself, with the
// argument list rule and the failure report, is portable and lives in run_command.cpp.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "toolrun/output_buffer.h"

namespace toolrun {

/// Where one of a running program's output streams stands after a read: more may come, or it
/// has ended (the program closed it). The back ends' reads return it, or the read's error.
enum class Stream { open, ended };

/// The program file to start for tool path `app`.
/// - Windows: the rules of launch.h over the real environment (PATHEXT, PATH and
///   NoDefaultCurrentDirectoryInExePath, names compared without regard to case) and file system.
/// - POSIX: a path holding "/" is used as it is, when it exists; a bare name is looked for in
///   the absolute directories of PATH only (never relative to the working directory), the
///   first regular file with an execute bit winning.
/// Returns the name to start (with the extension found, on Windows). Nothing is started here.
/// The error is the whole line "exec: \"<quoted app>\": <reason>" (see `lookupError` in
/// run_error.h).
base::Expected<std::string> findProgramFile(const std::string& app);

/// How a started program ended.
struct ProcessRun {
  /// Set when the run did not end normally: the system refused to start the program
  /// ("fork/exec PROGRAM: text", see `startError` in run_error.h), the null device or a pipe
  /// could not be opened, reading or waiting failed, the output outgrew the memory the system
  /// would give ("read: " and the system's text for running out of memory), or (POSIX) a
  /// signal ended the program. Its text is the report's second line.
  base::Error error;
  /// The program's exit status, a 32-bit number; meaningful only without `error`.
  uint32_t exitStatus = 0;
  /// Everything read from the program's standard output, byte for byte; on an error after the
  /// start, what was read before it (when memory ran out, all that fitted); empty when the
  /// program never started.
  OutputBuffer output;
};

/// What the caller does while a program runs: called before each wait of `runProgram`, however
/// the program behaves (writing, silent, with its streams closed and still running), it does
/// its work and returns the longest that the next wait may block, in milliseconds; a negative
/// value means no limit. Waits come to their end as they would without it: it only makes them
/// wake up in between.
using WaitHook = std::function<int()>;

#ifdef _WIN32
/// Windows: the two paths that runProgram hands CreateProcessW for `programFile`, as
/// launch::startForm gives them: the program (lpApplicationName) and this process's working
/// directory (lpCurrentDirectory; empty when it cannot be read, so that the program inherits it
/// as it is). The error is the run's "fork/exec PROGRAM: text" for a program path that the
/// system is not given (win32::extendedPath).
struct StartPaths {
  std::wstring program;
  std::wstring currentDirectory;
};
base::Expected<StartPaths> startPaths(const std::string& programFile);
#endif

/// Starts `programFile`, as found by `findProgramFile`, and waits for it without a time limit.
/// The program sees `app` (unchanged, without the extension found) as its own name and then
/// `words` as its arguments, passed unchanged (Windows: one command line made by
/// launch::commandLine; no shell in between). Standard input is the null device; standard output
/// and standard error are separate pipes, both read at the same time until both end, standard
/// error being dropped; the program inherits no other handle, gets this process's environment
/// (Windows: through launch::withSystemRoot, with the Windows directory as the value) and working
/// directory, and (Windows) no console or window of its own; (POSIX) SIGPIPE and SIGXFSZ are
/// back at their defaults for the program, whatever this process does with them. When memory for the output runs
/// out, both pipes are closed at once (a program still writing then meets a broken pipe) and
/// the program is waited for as after a read failure; nothing is thrown. Memory that the run
/// needs before the program starts (its descriptions, a buffer for the dropped stream) may throw
/// std::bad_alloc, with nothing started. `beforeWait`, when
/// given, is called before every wait, from the start until the program has ended. Returns
/// when the program has ended and both pipes are closed; every handle of the run is released
/// by then.
ProcessRun runProgram(const std::string& programFile, const std::string& app,
                      const std::vector<std::string>& words, const WaitHook& beforeWait = {});

}  // namespace toolrun
