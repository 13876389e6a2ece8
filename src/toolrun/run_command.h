#pragma once
// Runs the installed tool once and reports a failed run on the console.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "toolrun/output_buffer.h"

namespace toolrun {

/// The outcome of one run: `ret` true and `out` the tool's whole standard output, byte for
/// byte; or `ret` false and `out` empty.
struct CommandResult {
  bool ret = false;
  OutputBuffer out;
};

/// The words handed to the tool for the seven texts: `args[0]` always, then `args[1]` up to the
/// last non-empty text; empty texts in front of it stay as empty words.
std::vector<std::string> argumentWords(const std::array<std::string, 7>& args);

/// "exit status N": N in decimal up to 65535, above that in lower-case hexadecimal with "0x".
std::string exitStatusText(uint32_t status);

/// The first two lines of the command failure report: "Error:" and `app` and all seven texts
/// (empty ones too), each after one blank, their control characters escaped
/// (base::text::escapeControls: the tool path is the working folder's, which may hold any
/// byte); then `failure`.
std::array<std::string, 2> failureReport(const std::string& app, const std::array<std::string, 7>& args,
                                         const std::string& failure);

/// The front of the report's third line, which goes on with the output collected before the
/// failure. The two are written as one console line without being joined first: the output
/// may be as large as the memory that was left.
inline constexpr std::string_view outputLabel = "Output:  ";

}  // namespace toolrun

/// Runs the program file found for tool path `app` with the argument words of `arg0` to `arg6`
/// (see `toolrun::argumentWords`), standard input from the null device, in this process's
/// environment and working directory, and waits without a time limit for it to end and for
/// both its output streams to close. Standard error is read and dropped.
/// Success (started, exit status 0, output read): prints nothing, returns true and the output.
/// Any failure (no program file, start refused, non-zero exit status, pipe, read or wait
/// failure): writes the three report lines as console lines and returns false and "".
/// Never writes to standard error and never ends the process. Output too large for memory makes
/// a failed run like any other (its report shows what fitted); it throws no exception.
toolrun::CommandResult runCommand(const std::string& app, const std::string& arg0, const std::string& arg1,
                                  const std::string& arg2, const std::string& arg3, const std::string& arg4,
                                  const std::string& arg5, const std::string& arg6);
