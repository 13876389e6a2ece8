#pragma once
// File-system calls. Every failure comes back as the file-operation error
// "WORD PATH: system text" with the path exactly as the caller gave it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#ifdef _WIN32
#include "platform/handle_win32.h"
#else
#include "platform/fd.h"
#endif

namespace platform::fs {

#ifdef _WIN32
using NativeFile = platform::win32::Handle;
#else
using NativeFile = platform::Fd;
#endif

/// What tells a file from every other file while it exists, whatever names or links lead to
/// it: the device and inode number on POSIX, the volume serial number and file index on
/// Windows (GetFileInformationByHandle).
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

/// An open file; closed when the object goes away (errors from closing are ignored).
class File {
 public:
  enum class Mode { writeOnly, readWrite };

  /// Creates `path` or truncates it to length 0. `perm` applies only when the file is new;
  /// on Windows only its owner-write bit (0200) counts: without it the file is read-only.
  /// Fails with "open PATH: text".
  static base::Expected<File> create(const std::string& path, unsigned perm, Mode mode);
  /// Opens an existing file for reading. Fails with "open PATH: text". On Windows others may
  /// read it meanwhile but neither write nor delete it: the system then refuses to truncate
  /// the file under the reader, whatever name is used for it.
  static base::Expected<File> openRead(const std::string& path);

  File() = default;

  /// Writes all of `data` at the current position. Fails with "write PATH: text".
  base::Error write(const void* data, size_t size);
  /// Reads up to `size` bytes at `offset` without moving the position; 0 at the end.
  /// Fails with "read PATH: text".
  base::Expected<size_t> readAt(uint64_t offset, void* data, size_t size) const;
  /// The file's size in bytes.
  base::Expected<uint64_t> size() const;
  /// The file's identity. Fails with "stat PATH: text".
  base::Expected<FileId> id() const;
  /// Closes now; later calls fail. Errors from closing are ignored.
  void close() { handle_.reset(); }

  bool isOpen() const { return handle_.valid(); }
  const std::string& path() const { return path_; }

 private:
  File(NativeFile handle, std::string path) : handle_(std::move(handle)), path_(std::move(path)) {}
  NativeFile handle_;
  std::string path_;
};

/// Creates `path` and all missing parents; an existing directory is success. Fails with
/// "mkdir DIR: text", naming the directory that could not be made.
base::Error makeDirectories(const std::string& path, unsigned perm);

/// The identity of the file that `path` leads to, links followed; nothing when there is no
/// such file or it cannot be looked at (opening it then tells why).
std::optional<FileId> fileId(const std::string& path);

/// Removes a file. Fails with "remove PATH: text".
base::Error removeFile(const std::string& path);

/// The process's working directory, as the system gives it. A failure's text is the
/// system's message alone.
base::Expected<std::string> workingDirectory();

/// `p` made absolute against the working directory and cleaned ("" counts as ".").
base::Expected<std::string> absolutePath(const std::string& p);

}  // namespace platform::fs
