#pragma once
// Operating-system error codes turned into text, in one place.

#include <string>
#include <string_view>

#include "base/error.h"

namespace platform {

/// The system's message for an error code (errno on POSIX, GetLastError() on Windows),
/// on one line: trailing CR/LF cut. Windows asks for US English first, then the default
/// language, and falls back to "winapi error #N".
std::string systemErrorText(unsigned long code);

/// The last error code of the calling thread (errno / GetLastError()).
unsigned long lastErrorCode();

/// The code for memory that ran out (ENOMEM / ERROR_NOT_ENOUGH_MEMORY).
unsigned long outOfMemoryCode();
/// "WORD: text" for a failed system call ("pipe", "read", "wait", "poll", "posix_spawn"), the
/// text being the system's for `code`.
base::Error systemCallError(std::string_view word, unsigned long code);

/// "WORD PATH: text" for a failed file operation ("open", "mkdir", "write", "remove"), the
/// text being the system's for `code`; PATH as given, its control characters escaped
/// (base::text::escapeControls), since it may be an archive entry's name.
base::Error fileOpError(std::string_view word, std::string_view path, unsigned long code);
/// The same with a text of the caller's.
base::Error fileOpError(std::string_view word, std::string_view path, std::string_view text);

}  // namespace platform
