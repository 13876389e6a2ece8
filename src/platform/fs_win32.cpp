// Windows only: file-system calls with the wide-character API. Paths arrive as UTF-8 and go
// out in their "\\?\" form (platform::win32::extendedPath), so each name is created as it
// is given.
#include <algorithm>
#include <optional>
#include <vector>

#include "base/path.h"
#include "platform/create_rule.h"
#include "platform/fs.h"
#include "platform/fs_native.h"
#include "platform/system_error.h"
#include "platform/win32_api.h"

using platform::fileOpError;
using platform::win32::extendedPath;
using platform::win32::Handle;

namespace platform::fs {
namespace {

static_assert(windows::attribute::readOnly == FILE_ATTRIBUTE_READONLY &&
              windows::attribute::hidden == FILE_ATTRIBUTE_HIDDEN &&
              windows::attribute::system == FILE_ATTRIBUTE_SYSTEM &&
              windows::attribute::directory == FILE_ATTRIBUTE_DIRECTORY &&
              windows::attribute::archive == FILE_ATTRIBUTE_ARCHIVE &&
              windows::attribute::normal == FILE_ATTRIBUTE_NORMAL);
static_assert(static_cast<DWORD>(windows::Disposition::createNew) == CREATE_NEW &&
              static_cast<DWORD>(windows::Disposition::createAlways) == CREATE_ALWAYS);

bool isDirectory(DWORD attrs) {
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool notFound(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH;
}

Handle createHandle(const platform::win32::SystemPath& wpath, DWORD access, DWORD disposition, DWORD attributes,
                    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) {
  // Not inheritable: a started program receives only the handles meant for it.
  return Handle(::CreateFileW(wpath.c_str(), access, share, nullptr, disposition, attributes, nullptr));
}

std::optional<FileId> idOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace

base::Error File::write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(handle_.get(), p, chunk, &n, nullptr)) return fileOpError("write", path_, ::GetLastError());
    if (n == 0) return fileOpError("write", path_, ERROR_DISK_FULL);
    p += n;
    size -= n;
  }
  return {};
}

base::Expected<size_t> File::readAt(uint64_t offset, void* data, size_t size) const {
  // A read at an offset moves the position of a synchronous handle; put it back after.
  LARGE_INTEGER zero{}, saved{};
  if (!::SetFilePointerEx(handle_.get(), zero, &saved, FILE_CURRENT))
    return fileOpError("read", path_, ::GetLastError());
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  BOOL ok = ::ReadFile(handle_.get(), data, static_cast<DWORD>(std::min<size_t>(size, 1u << 30)), &n, &ov);
  DWORD code = ok ? 0 : ::GetLastError();
  ::SetFilePointerEx(handle_.get(), saved, nullptr, FILE_BEGIN);
  if (!ok && code != ERROR_HANDLE_EOF) return fileOpError("read", path_, code);
  return static_cast<size_t>(n);
}

base::Expected<FileId> File::id() const {
  if (auto id = idOf(handle_.get())) return *id;
  return fileOpError("stat", path_, ::GetLastError());
}

base::Expected<uint64_t> File::size() const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle_.get(), &size)) return fileOpError("stat", path_, ::GetLastError());
  return static_cast<uint64_t>(size.QuadPart);
}

namespace native {

base::Expected<NativeFile> createFile(const std::string& path, unsigned perm, File::Mode mode) {
  const auto wpath = extendedPath(path);
  if (!wpath) return fileOpError("open", path, wpath.error);
  const DWORD access = GENERIC_WRITE | (mode == File::Mode::readWrite ? GENERIC_READ : 0);
  // The call depends on what is there (platform/create_rule.h). A file that appears between the
  // look and a CREATE_NEW is looked at once more.
  for (int look = 0;; ++look) {
    std::optional<uint32_t> existing;
    if (DWORD attrs = ::GetFileAttributesW(wpath.c_str()); attrs != INVALID_FILE_ATTRIBUTES) {
      existing = attrs;
    } else if (DWORD code = ::GetLastError(); !notFound(code)) {
      return fileOpError("open", path, code);
    }
    const windows::CreateCall call = windows::createCall(existing, (perm & 0200) != 0);
    Handle h = createHandle(wpath, access, static_cast<DWORD>(call.disposition), call.attributes);
    if (h) return h;
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_EXISTS || look > 0) return fileOpError("open", path, code);
  }
}

base::Expected<NativeFile> openFile(const std::string& path) {
  const auto wpath = extendedPath(path);
  if (!wpath) return fileOpError("open", path, wpath.error);
  // Without write and delete sharing, no one truncates or replaces the file while it is read:
  // an archive entry that names its own archive is refused by the system too.
  Handle h = createHandle(wpath, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ);
  if (!h) return fileOpError("open", path, ::GetLastError());
  return h;
}

std::optional<FileId> fileId(const std::string& path) {
  const auto wpath = extendedPath(path);
  if (!wpath) return std::nullopt;
  // No access asked, so a file that others hold without sharing can still be looked at;
  // FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened too.
  Handle h(::CreateFileW(wpath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return std::nullopt;
  return idOf(h.get());
}

// The system's conversion refuses such a path, and so do we, with its words.
base::Error nulInPath(std::string_view word, std::string_view path) {
  return fileOpError(word, path, std::string_view("invalid argument"));
}

// A path too long to hand over is not there; making it gives the error.
base::Expected<bool> directoryExists(const std::string& dir) {
  const auto wdir = extendedPath(dir);
  return wdir && isDirectory(::GetFileAttributesW(wdir.c_str()));
}

// The permission bits have no counterpart: a directory gets the default attributes.
base::Error makeDirectory(const std::string& dir, unsigned) {
  const auto wdir = extendedPath(dir);
  if (!wdir) return fileOpError("mkdir", dir, wdir.error);
  if (::CreateDirectoryW(wdir.c_str(), nullptr)) return {};
  DWORD code = ::GetLastError();
  if (isDirectory(::GetFileAttributesW(wdir.c_str()))) return {};
  return fileOpError("mkdir", dir, code);
}

base::Error removeFile(const std::string& p) {
  const auto wp = extendedPath(p);
  if (!wp) return fileOpError("remove", p, wp.error);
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

}  // namespace native

base::Expected<std::string> workingDirectory() {
  std::vector<wchar_t> buf(MAX_PATH + 1);
  for (;;) {
    DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return base::Error::failure(platform::systemErrorText(::GetLastError()));
    if (n < buf.size()) return platform::win32::narrow(std::wstring_view(buf.data(), n));
    buf.resize(n + 1);
  }
}

}  // namespace platform::fs
