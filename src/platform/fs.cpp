// The file-system calls whose logic is the same on every system; the calls themselves are in
// fs_posix.cpp and fs_win32.cpp (fs_native.h).
#include "platform/fs.h"

#include "base/path.h"
#include "platform/fs_native.h"

namespace platform::fs {
namespace {

// A zero byte would end the system's string early and so name another file.
bool hasNul(std::string_view p) { return p.find('\0') != std::string_view::npos; }

// The length of the parent of `p`, or 0 when there is none to make first: no separator, the
// root, or (Windows) the volume, since above a share's root "\\host" would be taken as a
// folder on the current drive.
size_t parentLength(std::string_view p) {
  size_t i = p.size();
  while (i > 0 && base::path::isSeparator(p[i - 1])) --i;
  while (i > 0 && !base::path::isSeparator(p[i - 1])) --i;
  if (i <= 1 || i - 1 <= base::path::volumeNameLength(p)) return 0;
  return i - 1;
}

// The directory of the chain of `p` that comes next below the one of length `len`: the next
// element, with the separators after it but the last (the form parentLength gives), or the
// whole of `p` after its last element.
size_t nextInChain(std::string_view p, size_t len) {
  size_t i = len;
  while (i < p.size() && base::path::isSeparator(p[i])) ++i;
  while (i < p.size() && !base::path::isSeparator(p[i])) ++i;
  size_t next = i;
  while (next < p.size() && base::path::isSeparator(p[next])) ++next;
  return next == p.size() ? next : next - 1;
}

}  // namespace

base::Expected<File> File::create(const std::string& path, unsigned perm, Mode mode) {
  if (hasNul(path)) return native::nulInPath("open", path);
  auto handle = native::createFile(path, perm, mode);
  if (!handle) return handle.error();
  return File(handle.take(), path);
}

base::Expected<File> File::openRead(const std::string& path) {
  if (hasNul(path)) return native::nulInPath("open", path);
  auto handle = native::openFile(path);
  if (!handle) return handle.error();
  return File(handle.take(), path);
}

std::optional<FileId> fileId(const std::string& path) {
  if (hasNul(path)) return std::nullopt;
  return native::fileId(path);
}

base::Error removeFile(const std::string& path) {
  if (hasNul(path)) return native::nulInPath("remove", path);
  return native::removeFile(path);
}

// The directories of `p` form a chain, each the parent of the next (parentLength). Going up
// the chain finds the nearest one that exists; coming down makes the rest in order, so that a
// failure names the highest directory that could not be made. One buffer holds the directory
// at hand: no call per level is held open and the memory is that of the path.
base::Error makeDirectories(const std::string& p, unsigned perm) {
  if (hasNul(p)) return native::nulInPath("mkdir", p);
  std::string dir = p;
  size_t len = p.size();
  for (;;) {
    auto exists = native::directoryExists(dir);
    if (!exists) return exists.error();
    if (*exists) break;
    const size_t parent = parentLength(dir);
    if (parent == 0) {
      if (base::Error err = native::makeDirectory(dir, perm)) return err;
      break;
    }
    len = parent;
    dir.resize(len);
  }
  while (len < p.size()) {
    len = nextInChain(p, len);
    dir.assign(p, 0, len);
    if (base::Error err = native::makeDirectory(dir, perm)) return err;
  }
  return {};
}

base::Expected<std::string> absolutePath(const std::string& p) {
  if (base::path::isAbs(p)) return base::path::clean(p);
  auto cwd = workingDirectory();
  if (!cwd) return cwd.error();
  return base::path::absFrom(*cwd, p);
}

}  // namespace platform::fs
