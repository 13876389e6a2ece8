// POSIX only: file-system calls on file descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "base/path.h"
#include "platform/fs.h"
#include "platform/fs_native.h"
#include "platform/system_error.h"

using platform::fileOpError;

namespace platform::fs {

// Loops because write() may take fewer bytes than asked; p and size advance by what was written
// until nothing is left.
base::Error File::write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(handle_.get(), p, size);
    if (n < 0) {
      // A signal that interrupts the call has written nothing, so the call is simply repeated.
      if (errno == EINTR) continue;
      return fileOpError("write", path_, errno);
    }
    // A zero count with bytes still left would spin forever; it is reported as a full disk
    // (ENOSPC).
    if (n == 0) return fileOpError("write", path_, ENOSPC);
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

base::Expected<size_t> File::readAt(uint64_t offset, void* data, size_t size) const {
  // An offset past LLONG_MAX does not fit an off_t, so it reads as end of file: zero bytes.
  if (offset > static_cast<uint64_t>(LLONG_MAX)) return size_t{0};
  for (;;) {
    // pread leaves the descriptor's position unchanged and may return fewer bytes than asked; 0
    // means end of file.
    ssize_t n = ::pread(handle_.get(), data, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fileOpError("read", path_, errno);
  }
}

base::Expected<uint64_t> File::size() const {
  struct stat st;
  if (::fstat(handle_.get(), &st) != 0) return fileOpError("stat", path_, errno);
  return static_cast<uint64_t>(st.st_size);
}

base::Expected<FileId> File::id() const {
  struct stat st;
  if (::fstat(handle_.get(), &st) != 0) return fileOpError("stat", path_, errno);
  // Device and inode number together identify a file: two paths with equal pairs name the same
  // file.
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

namespace native {

base::Expected<NativeFile> createFile(const std::string& path, unsigned perm, File::Mode mode) {
  // O_TRUNC empties an existing file; perm applies only when the file is created, masked by the
  // umask; O_CLOEXEC keeps the descriptor out of started programs.
  int flags = (mode == File::Mode::readWrite ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_CLOEXEC;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, static_cast<mode_t>(perm));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fileOpError("open", path, errno);
  return NativeFile(fd);
}

base::Expected<NativeFile> openFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fileOpError("open", path, errno);
  return NativeFile(fd);
}

std::optional<FileId> fileId(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

base::Error removeFile(const std::string& p) {
  if (::unlink(p.c_str()) != 0) return fileOpError("remove", p, errno);
  return {};
}

base::Error nulInPath(std::string_view word, std::string_view path) { return fileOpError(word, path, EINVAL); }

base::Expected<bool> directoryExists(const std::string& dir) {
  struct stat st;
  // Any stat failure counts as absent, so the mkdir that follows reports the real error.
  if (::stat(dir.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  return fileOpError("mkdir", dir, ENOTDIR);
}

base::Error makeDirectory(const std::string& dir, unsigned perm) {
  if (::mkdir(dir.c_str(), static_cast<mode_t>(perm)) == 0) return {};
  // Saved before lstat, which may overwrite errno.
  const int code = errno;
  struct stat st;
  // lstat does not follow links, so a link to a directory is not counted as success here.
  if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return fileOpError("mkdir", dir, code);
}

}  // namespace native

base::Expected<std::string> workingDirectory() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return base::Error::failure(platform::systemErrorText(errno));
    // ERANGE means the buffer was too small: 4096 bytes, then 8192, and so on.
    buf.resize(buf.size() * 2);
  }
}

}  // namespace platform::fs
