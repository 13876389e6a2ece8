// POSIX only: file-system calls on file descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/system_error.h"

using platform::fileOpError;

namespace fs {
namespace {

// The system would silently stop at a zero byte and use a shorter name.
bool hasNul(const std::string& p) { return p.find('\0') != std::string::npos; }

}  // namespace

Expected<File> File::create(const std::string& path, unsigned perm, Mode mode) {
  if (hasNul(path)) return fileOpError("open", path, EINVAL);
  int flags = (mode == Mode::ReadWrite ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_CLOEXEC;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, static_cast<mode_t>(perm));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fileOpError("open", path, errno);
  return File(fd, path);
}

Expected<File> File::openRead(const std::string& path) {
  if (hasNul(path)) return fileOpError("open", path, EINVAL);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fileOpError("open", path, errno);
  return File(fd, path);
}

File::File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

File::~File() { close(); }

bool File::isOpen() const { return handle_ >= 0; }

void File::close() {
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
}

Error File::write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(handle_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileOpError("write", path_, errno);
    }
    if (n == 0) return fileOpError("write", path_, ENOSPC);
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Expected<size_t> File::readAt(uint64_t offset, void* data, size_t size) const {
  if (offset > static_cast<uint64_t>(LLONG_MAX)) return size_t{0};
  for (;;) {
    ssize_t n = ::pread(handle_, data, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fileOpError("read", path_, errno);
  }
}

Expected<uint64_t> File::size() const {
  struct stat st;
  if (::fstat(handle_, &st) != 0) return fileOpError("stat", path_, errno);
  return static_cast<uint64_t>(st.st_size);
}

Error makeDirectories(const std::string& p, unsigned perm) {
  if (hasNul(p)) return fileOpError("mkdir", p, EINVAL);
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fileOpError("mkdir", p, ENOTDIR);
  }
  // Make the parent first, as a chain of calls from the top down.
  size_t i = p.size();
  while (i > 0 && p[i - 1] == '/') --i;
  size_t j = i;
  while (j > 0 && p[j - 1] != '/') --j;
  if (j > 1) {
    if (Error err = makeDirectories(p.substr(0, j - 1), perm)) return err;
  }
  if (::mkdir(p.c_str(), static_cast<mode_t>(perm)) != 0) {
    int code = errno;
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return fileOpError("mkdir", p, code);
  }
  return {};
}

Error removeFile(const std::string& p) {
  if (hasNul(p)) return fileOpError("remove", p, EINVAL);
  if (::unlink(p.c_str()) != 0) return fileOpError("remove", p, errno);
  return {};
}

Expected<std::string> workingDirectory() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return Error::failure(platform::systemErrorText(errno));
    buf.resize(buf.size() * 2);
  }
}

Expected<std::string> absolutePath(const std::string& p) {
  if (path::posix::isAbs(p)) return path::posix::clean(p);
  auto cwd = workingDirectory();
  if (!cwd) return cwd.error();
  return path::posix::absFrom(*cwd, p);
}

}  // namespace fs
