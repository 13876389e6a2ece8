// Windows only: file-system calls with the wide-character API. Paths arrive as UTF-8 and go
// out in their "\\?\" form (platform::win::filePath), so each name is created as it is given.
#include <algorithm>
#include <vector>

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/system_error.h"
#include "platform/windows.h"

using platform::fileOpError;
using platform::win::filePath;

namespace fs {
namespace {

// A zero byte would end the wide string early and name another file; the system's
// conversion refuses such a path, and so do we, with its words.
bool hasNul(const std::string& p) { return p.find('\0') != std::string::npos; }

Error invalidArgument(std::string_view word, std::string_view path) {
  std::string text;
  text.append(word).append(" ").append(path).append(": invalid argument");
  return Error::failure(std::move(text));
}

bool notFound(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH;
}

HANDLE createFile(const std::wstring& wpath, DWORD access, DWORD disposition, DWORD attributes) {
  // Not inheritable: a started program receives only the handles meant for it.
  return ::CreateFileW(wpath.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       disposition, attributes, nullptr);
}

}  // namespace

Expected<File> File::create(const std::string& path, unsigned perm, Mode mode) {
  if (hasNul(path)) return invalidArgument("open", path);
  std::wstring wpath = filePath(path);
  DWORD access = GENERIC_WRITE | (mode == Mode::ReadWrite ? GENERIC_READ : 0);
  if ((perm & 0200) == 0) {
    // Read-only applies to a new file only: an existing one is truncated and keeps its
    // attributes, which CREATE_ALWAYS with FILE_ATTRIBUTE_READONLY would change.
    HANDLE h = createFile(wpath, access, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (h != INVALID_HANDLE_VALUE) return File(h, path);
    DWORD code = ::GetLastError();
    if (!notFound(code)) return fileOpError("open", path, code);
    h = createFile(wpath, access, CREATE_ALWAYS, FILE_ATTRIBUTE_READONLY);
    if (h == INVALID_HANDLE_VALUE) return fileOpError("open", path, ::GetLastError());
    return File(h, path);
  }
  HANDLE h = createFile(wpath, access, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return fileOpError("open", path, ::GetLastError());
  return File(h, path);
}

Expected<File> File::openRead(const std::string& path) {
  if (hasNul(path)) return invalidArgument("open", path);
  HANDLE h = createFile(filePath(path), GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return fileOpError("open", path, ::GetLastError());
  return File(h, path);
}

File::File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = nullptr;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = nullptr;
  }
  return *this;
}

File::~File() { close(); }

bool File::isOpen() const { return handle_ != nullptr; }

void File::close() {
  if (handle_ != nullptr) ::CloseHandle(handle_);
  handle_ = nullptr;
}

Error File::write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(handle_, p, chunk, &n, nullptr)) return fileOpError("write", path_, ::GetLastError());
    if (n == 0) return fileOpError("write", path_, ERROR_DISK_FULL);
    p += n;
    size -= n;
  }
  return {};
}

Expected<size_t> File::readAt(uint64_t offset, void* data, size_t size) const {
  // A read at an offset moves the position of a synchronous handle; put it back after.
  LARGE_INTEGER zero{}, saved{};
  if (!::SetFilePointerEx(handle_, zero, &saved, FILE_CURRENT))
    return fileOpError("read", path_, ::GetLastError());
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  BOOL ok = ::ReadFile(handle_, data, static_cast<DWORD>(std::min<size_t>(size, 1u << 30)), &n, &ov);
  DWORD code = ok ? 0 : ::GetLastError();
  ::SetFilePointerEx(handle_, saved, nullptr, FILE_BEGIN);
  if (!ok && code != ERROR_HANDLE_EOF) return fileOpError("read", path_, code);
  return static_cast<size_t>(n);
}

Expected<uint64_t> File::size() const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle_, &size)) return fileOpError("stat", path_, ::GetLastError());
  return static_cast<uint64_t>(size.QuadPart);
}

Error makeDirectories(const std::string& p, unsigned perm) {
  if (hasNul(p)) return invalidArgument("mkdir", p);
  std::wstring wp = filePath(p);
  DWORD attrs = ::GetFileAttributesW(wp.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return {};
  // Make the parent first, as a chain of calls from the top down that stops at the volume:
  // above a share's root, "\\host" would be taken as a folder on the current drive.
  auto isSep = [](char c) { return c == '\\' || c == '/'; };
  size_t i = p.size();
  while (i > 0 && isSep(p[i - 1])) --i;
  size_t j = i;
  while (j > 0 && !isSep(p[j - 1])) --j;
  if (j > 1 && j - 1 > path::win::volumeNameLength(p)) {
    if (Error err = makeDirectories(p.substr(0, j - 1), perm)) return err;
  }
  // The permission bits have no counterpart: a directory gets the default attributes.
  if (!::CreateDirectoryW(wp.c_str(), nullptr)) {
    DWORD code = ::GetLastError();
    attrs = ::GetFileAttributesW(wp.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return {};
    return fileOpError("mkdir", p, code);
  }
  return {};
}

Error removeFile(const std::string& p) {
  if (hasNul(p)) return invalidArgument("remove", p);
  std::wstring wp = filePath(p);
  if (::DeleteFileW(wp.c_str())) return {};
  DWORD code = ::GetLastError();
  // A read-only file goes too, as with unlink() on POSIX systems.
  DWORD attrs = ::GetFileAttributesW(wp.c_str());
  if (code == ERROR_ACCESS_DENIED && attrs != INVALID_FILE_ATTRIBUTES &&
      (attrs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == FILE_ATTRIBUTE_READONLY) {
    if (::SetFileAttributesW(wp.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY)) {
      if (::DeleteFileW(wp.c_str())) return {};
      ::SetFileAttributesW(wp.c_str(), attrs);
    }
  }
  return fileOpError("remove", p, code);
}

Expected<std::string> workingDirectory() {
  std::vector<wchar_t> buf(MAX_PATH + 1);
  for (;;) {
    DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return Error::failure(platform::systemErrorText(::GetLastError()));
    if (n < buf.size()) return platform::win::narrow(std::wstring_view(buf.data(), n));
    buf.resize(n + 1);
  }
}

Expected<std::string> absolutePath(const std::string& p) {
  if (path::win::isAbs(p)) return path::win::clean(p);
  auto cwd = workingDirectory();
  if (!cwd) return cwd.error();
  return path::win::absFrom(*cwd, p);
}

}  // namespace fs
