// The file-system calls whose logic is the same on every system; the calls themselves are in
// fs_posix.cpp and fs_win32.cpp (fs_native.h).
#include "platform/fs.h"

#include "platform/fs_native.h"
#include "base/path.h"

namespace files {
namespace {

// The length of the parent of `p`, or 0 when there is none to make first: no separator, the
// root, or (Windows) the volume, since above a share's root "\\host" would be taken as a
// folder on the current drive.
size_t parentLength(std::string_view p) {
  size_t i = p.size();
  while (i > 0 && path::native::isSeparator(p[i - 1])) --i;
  while (i > 0 && !path::native::isSeparator(p[i - 1])) --i;
  if (i <= 1 || i - 1 <= path::native::volumeNameLength(p)) return 0;
  return i - 1;
}

}  // namespace

// The parents are made first, as a chain of calls from the top down, so that a failure names
// the highest directory that could not be made.
Error makeDirectories(const std::string& p, unsigned perm) {
  if (native::hasNul(p)) return native::nulInPath("mkdir", p);
  auto exists = native::directoryExists(p);
  if (!exists) return exists.error();
  if (*exists) return {};
  if (size_t parent = parentLength(p)) {
    if (Error err = makeDirectories(p.substr(0, parent), perm)) return err;
  }
  return native::makeDirectory(p, perm);
}

Expected<std::string> absolutePath(const std::string& p) {
  if (path::native::isAbs(p)) return path::native::clean(p);
  auto cwd = workingDirectory();
  if (!cwd) return cwd.error();
  return path::native::absFrom(*cwd, p);
}

}  // namespace files
