#pragma once
// The part of the file-system calls that each system does its own way; fs.cpp holds the rest.
// For the back ends fs_posix.cpp and fs_win32.cpp only.

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/fs.h"

namespace platform::fs::native {

// Every path handed to these holds no zero byte: fs.cpp refuses such a path first.

/// Opens the file as File::create says, failing with "open PATH: text".
base::Expected<NativeFile> createFile(const std::string& path, unsigned perm, File::Mode mode);
/// Opens an existing file for reading, failing with "open PATH: text".
base::Expected<NativeFile> openFile(const std::string& path);
/// The identity of the file at `path`, links followed, as fileId says.
std::optional<FileId> fileId(const std::string& path);
/// Removes a file, failing with "remove PATH: text".
base::Error removeFile(const std::string& path);

/// The failure of operation `word` on a path that holds a zero byte, in the system's words.
base::Error nulInPath(std::string_view word, std::string_view path);

/// Whether `dir` is a directory already. True ends makeDirectories with success, false lets it
/// go on to make `dir`; a failure ends it with that error ("mkdir DIR: text").
base::Expected<bool> directoryExists(const std::string& dir);

/// Makes the one directory `dir`, whose parent exists. A directory that appears there in the
/// meantime, made by someone else, counts as success. Fails with "mkdir DIR: text".
base::Error makeDirectory(const std::string& dir, unsigned perm);

}  // namespace platform::fs::native
