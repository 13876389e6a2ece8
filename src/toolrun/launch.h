#pragma once
// How Windows finds and starts a program, as pure functions over strings. They are compiled and
// tested on every platform; the Win32 back end feeds them the real environment and file system.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace toolrun::launch {

/// The extension list from the value of PATHEXT (`nullopt` when the variable is unset):
/// lower-cased, split at ";", empty pieces skipped, a "." put in front of a piece that lacks one,
/// order kept. Unset or empty gives ".com", ".exe", ".bat", ".cmd". A value with no usable piece
/// (";;") gives an empty list.
std::vector<std::string> extensionList(std::optional<std::string_view> pathext);

/// True when `p` holds ":", "\" or "/", so it is never looked for in PATH.
bool hasSeparator(std::string_view p);

/// True when the last element of `p` has an extension (a "." after the last ":", "\" or "/").
bool hasExtension(std::string_view p);

/// The names tried for `p`, in order: `p` itself first when it has an extension (or is the only
/// candidate because `exts` is empty), then `p` with each extension appended.
std::vector<std::string> candidates(std::string_view p, const std::vector<std::string>& exts);

/// The directories of a PATH value: split at ";" outside double quotes, the quotes removed,
/// empty entries dropped.
std::vector<std::string> pathDirectories(std::string_view path);

/// What probing a name in the file system found.
struct ProbeResult {
  enum class Kind { missing, file, directory };
  Kind kind = Kind::missing;
  /// For `missing`: the system's text for the failed look-up ("The system cannot find the file
  /// specified.").
  std::string missingText;
};

/// What the look-up may ask of its surroundings; the Win32 back end fills it from the real
/// process, tests from tables.
struct LookupContext {
  /// The value of an environment variable, `nullopt` when it does not exist.
  std::function<std::optional<std::string>(const std::string& name)> getEnv;
  /// What is under exactly this name (relative names count from the working directory): a
  /// name is not trimmed, so "arduino-cli." and "arduino-cli. " are not the file "arduino-cli".
  std::function<ProbeResult(const std::string& name)> probe;
  /// True when two names, both found by `probe`, are the same file.
  std::function<bool(const std::string& a, const std::string& b)> sameFile;
};

/// The program file for tool path `app` by the Windows rules:
/// - a path with ":", "\" or "/" is tried through `candidates` only;
/// - a bare name is tried in the working directory (unless NoDefaultCurrentDirectoryInExePath
///   exists) and then in each PATH directory. The first PATH match is taken when it is
///   absolute and the working directory held no match or the same file; a match only in the
///   working directory, or a PATH match that is relative or a different file, is refused.
/// A candidate is accepted when it exists and is not a directory. The error is the whole text:
/// "exec: ", `app` quoted (base::text::quoted), ": " and the reason, one of "file does not exist",
/// "CreateFile <app>: <system text>" / "permission denied" (only candidate is `app` itself),
/// "executable file not found in %PATH%", "cannot run executable found relative to current
/// directory".
base::Expected<std::string> findProgram(const std::string& app, const LookupContext& ctx);

/// One word encoded for a command line that CommandLineToArgvW splits back into that word:
/// "" for an empty word; enclosed in double quotes when it holds a blank or a tab; a double
/// quote written as \" with the backslashes in front of it doubled; in an enclosed word the
/// backslashes at its end doubled; everything else unchanged.
std::string encodeWord(std::string_view word);

/// The command line: `app` and then `words`, each encoded, joined by single blanks.
std::string commandLine(std::string_view app, const std::vector<std::string>& words);

/// What a path handed to CreateProcessW stands for.
enum class StartPath { program, currentDirectory };

/// The longest path, in UTF-16 units, that CreateProcessW takes in its plain form: MAX_PATH (260)
/// with the terminating null. A current directory counts with the backslash that the system
/// puts at its end (learn.microsoft.com, SetCurrentDirectory: the name holds at most MAX_PATH - 2
/// characters without that backslash).
inline constexpr size_t classicPathLimit = 259;

/// The form in which CreateProcessW is handed `extended`, the extended-length form of an absolute
/// path ("\\?\C:\...", "\\?\UNC\host\share\..."; base::path::windows::extendedLengthForm), as
/// the program to start or as its current directory: the plain form ("C:\...",
/// "\\host\share\...") wherever it fits classicPathLimit and names the same file, else `extended`
/// unchanged. A current directory's plain form ends with a backslash.
///
/// | what                                                   | program    | current directory      |
/// |--------------------------------------------------------|------------|------------------------|
/// | fits the limit, ordinary names                         | plain      | plain, "\" at its end  |
/// | an element ends in "." or a blank                      | `extended` | `extended`             |
/// | last element a device name ("CON", "aux.txt", "nul.d") | `extended` | plain, "\" at its end  |
/// | beyond classicPathLimit                                | `extended` | `extended`             |
/// | not in the extended form                               | unchanged  | unchanged              |
///
/// Why plain: CreateProcessW does not take a program or a current directory beyond MAX_PATH, not
/// even in the extended-length form, which it refuses as a file not found once the "\\?\" in
/// front takes it past MAX_PATH, where the plain form still fits. The documentation gives no way
/// past the limit: "Setting a current directory longer than MAX_PATH causes CreateProcessW to
/// fail" (learn.microsoft.com, SetCurrentDirectory), and the opt-in that removes the limit
/// ("Maximum Path Length Limitation", Windows 10 1607 and later, the longPathAware manifest and
/// the LongPathsEnabled setting) names file and directory functions, not CreateProcessW. So
/// beyond the limit the extended form is handed over for what the system may take, and a
/// refusal is the run's failure ("fork/exec ...").
///
/// Why a device name is no reason for the extended form of a current directory: CreateProcessW
/// asks for "the full path to the current directory for the process" (learn.microsoft.com,
/// CreateProcessW, lpCurrentDirectory), and the system keeps a current directory with a
/// backslash at its end: "The final character before the null character must be a backslash
/// ('\'). If you don't specify the backslash, then it will be added for you" (SetCurrentDirectory).
/// In that form the path has no file name, and the reserved names are names of files: "Do not
/// use the following reserved names for the name of a file: CON, PRN, AUX, NUL, COM1, ... Also
/// avoid these names followed immediately by an extension; for example, NUL.txt and NUL.tar.gz
/// are both equivalent to NUL" (Naming Files, Paths, and Namespaces). So
/// "C:\work\aux\" is the folder aux, where "C:\work\aux" would be the device. Neither page says
/// that lpCurrentDirectory takes the "\\?\" form (Wine, for one, starts the program elsewhere
/// when given it for such a folder). A program path keeps the extended form for a device name:
/// its last element is the file to run.
std::string startForm(std::string_view extended, StartPath use);

/// The environment handed to the program: `env` ("NAME=value" entries) as it is when it holds
/// SYSTEMROOT (in any case), else with "SYSTEMROOT=<systemRoot>" appended; some system
/// libraries fail to load in a process without it.
std::vector<std::string> withSystemRoot(std::vector<std::string> env, std::string_view systemRoot);

}  // namespace toolrun::launch
