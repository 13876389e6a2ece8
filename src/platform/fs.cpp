// The file-system calls whose logic is the same on every system; the calls themselves are in
// fs_posix.cpp and fs_win32.cpp (fs_native.h).
#include "platform/fs.h"

#include "platform/fs_native.h"
#include "base/path.h"

namespace files {
namespace {

// A zero byte would end the system's string early and so name another file.
bool hasNul(std::string_view p) { return p.find('\0') != std::string_view::npos; }

// The length of the parent of `p`, or 0 when there is none to make first: no separator, the
// root, or (Windows) the volume, since above a share's root "\\host" would be taken as a
// folder on the current drive.
size_t parentLength(std::string_view p) {
  size_t i = p.size();
  while (i > 0 && path::isSeparator(p[i - 1])) --i;
  while (i > 0 && !path::isSeparator(p[i - 1])) --i;
  if (i <= 1 || i - 1 <= path::volumeNameLength(p)) return 0;
  return i - 1;
}

}  // namespace

Expected<File> File::create(const std::string& path, unsigned perm, Mode mode) {
  if (hasNul(path)) return native::nulInPath("open", path);
  auto handle = native::createFile(path, perm, mode);
  if (!handle) return handle.error();
  return File(handle.take(), path);
}

Expected<File> File::openRead(const std::string& path) {
  if (hasNul(path)) return native::nulInPath("open", path);
  auto handle = native::openFile(path);
  if (!handle) return handle.error();
  return File(handle.take(), path);
}

Error removeFile(const std::string& path) {
  if (hasNul(path)) return native::nulInPath("remove", path);
  return native::removeFile(path);
}

// The parents are made first, as a chain of calls from the top down, so that a failure names
// the highest directory that could not be made.
Error makeDirectories(const std::string& p, unsigned perm) {
  if (hasNul(p)) return native::nulInPath("mkdir", p);
  auto exists = native::directoryExists(p);
  if (!exists) return exists.error();
  if (*exists) return {};
  if (size_t parent = parentLength(p)) {
    if (Error err = makeDirectories(p.substr(0, parent), perm)) return err;
  }
  return native::makeDirectory(p, perm);
}

Expected<std::string> absolutePath(const std::string& p) {
  if (path::isAbs(p)) return path::clean(p);
  auto cwd = workingDirectory();
  if (!cwd) return cwd.error();
  return path::absFrom(*cwd, p);
}

}  // namespace files
