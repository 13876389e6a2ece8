#include "base/path.h"

#include "base/utf8.h"

namespace base::path {
namespace {

// The UTF-16 units of `s` converted as base/utf8.h converts it, counted without making it.
size_t utf16Length(std::string_view s) {
  size_t units = 0;
  while (!s.empty()) {
    char32_t cp;
    size_t n = base::utf8::decodeOne(s, cp);
    units += n == 4 ? 2 : 1;
    s.remove_prefix(n == 0 ? 1 : n);
  }
  return units;
}

// One cleaning routine for both systems; they differ only in what separates elements,
// where the volume ends and which separator is written.
std::string cleanWith(std::string_view p, bool onWindows) {
  auto isSep = [onWindows](char c) { return c == '/' || (onWindows && c == '\\'); };
  const char sep = onWindows ? '\\' : '/';
  size_t volLen = onWindows ? windows::volumeNameLength(p) : 0;
  // "\\?\X:" and "\\.\X:" are drive X, and written as such: always at its root.
  const bool drive = onWindows && windows::isDriveDevice(p);
  std::string out(drive ? p.substr(volLen - 2, 2) : p.substr(0, volLen));
  if (onWindows)
    for (char& c : out)
      if (c == '/') c = '\\';
  std::string_view rest = p.substr(volLen);
  if (rest.empty()) {
    if (drive) return out + "\\";
    if (volLen > 1 && isSep(p[0]) && isSep(p[1])) return out;  // a share alone
    return out + ".";
  }
  const bool rooted = drive || isSep(rest[0]);
  const size_t base = out.size();
  size_t dotdot = base;  // elements before this index cannot be removed by ".."
  if (rooted) {
    out.push_back(sep);
    dotdot = out.size();
  }
  const size_t n = rest.size();
  size_t r = 0;
  while (r < n) {
    if (isSep(rest[r])) {
      ++r;
    } else if (rest[r] == '.' && (r + 1 == n || isSep(rest[r + 1]))) {
      ++r;
    } else if (rest[r] == '.' && rest[r + 1] == '.' && (r + 2 == n || isSep(rest[r + 2]))) {
      r += 2;
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != sep) --w;
        out.resize(w);
      } else if (!rooted) {
        if (out.size() > base) out.push_back(sep);
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != base + 1) || (!rooted && out.size() != base)) out.push_back(sep);
      for (; r < n && !isSep(rest[r]); ++r) out.push_back(rest[r]);
    }
  }
  if (out.size() == base) out.push_back('.');
  // Cleaning "a/../c:x" must not turn a relative path into one on drive C:.
  if (onWindows && volLen == 0 && out != p) {
    for (char c : out) {
      if (c == '\\') break;
      if (c == ':') {
        out.insert(0, ".\\");
        break;
      }
    }
  }
  return out;
}

std::string joinWith(std::string_view a, std::string_view b, bool onWindows) {
  if (a.empty() && b.empty()) return "";
  std::string s;
  if (a.empty()) {
    s = b;
  } else if (b.empty()) {
    s = a;
  } else {
    s.reserve(a.size() + 1 + b.size());
    s.append(a).push_back(onWindows ? '\\' : '/');
    s.append(b);
  }
  return cleanWith(s, onWindows);
}

}  // namespace

namespace windows {

bool isDriveDevice(std::string_view p) {
  if (p.size() < 6 || !isSeparator(p[0]) || !isSeparator(p[1]) || (p[2] != '?' && p[2] != '.') ||
      !isSeparator(p[3]) || p[5] != ':')
    return false;
  const char c = p[4];
  return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && (p.size() == 6 || isSeparator(p[6]));
}

size_t volumeNameLength(std::string_view p) {
  if (isDriveDevice(p)) return 6;
  if (p.size() < 2) return 0;
  char c = p[0];
  if (p[1] == ':' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 2;
  const size_t l = p.size();
  if (l >= 5 && isSeparator(p[0]) && isSeparator(p[1]) && !isSeparator(p[2]) && p[2] != '.') {
    for (size_t n = 3; n < l - 1; ++n) {
      if (isSeparator(p[n])) {
        ++n;
        if (!isSeparator(p[n])) {
          if (p[n] == '.') break;
          for (; n < l; ++n)
            if (isSeparator(p[n])) break;
          return n;
        }
        break;
      }
    }
  }
  return 0;
}

std::string clean(std::string_view p) { return cleanWith(p, true); }
std::string join(std::string_view a, std::string_view b) { return joinWith(a, b, true); }

std::string dir(std::string_view p) {
  size_t vol = volumeNameLength(p);
  size_t i = p.size();
  while (i > vol && !isSeparator(p[i - 1])) --i;
  // Cleaned together with its volume, so that what follows a drive is never taken apart from it.
  return clean(p.substr(0, i));
}

bool isAbs(std::string_view p) {
  size_t vol = volumeNameLength(p);
  if (vol == 0) return false;
  if (vol > 2) return true;  // a share
  return p.size() > 2 && isSeparator(p[2]);
}

std::string absFrom(std::string_view cwd, std::string_view p) {
  if (isAbs(p)) return clean(p);
  size_t vol = volumeNameLength(p);
  if (vol == 0 && !p.empty() && isSeparator(p[0])) {
    // "\x": rooted on the current drive.
    return clean(std::string(cwd.substr(0, volumeNameLength(cwd))) + std::string(p));
  }
  if (vol == 2) {
    // "C:x": relative to the current directory only when it is on that drive.
    std::string_view drive = p.substr(0, 2);
    std::string_view cwdDrive = cwd.substr(0, volumeNameLength(cwd));
    bool same = cwdDrive.size() == 2 && (cwdDrive[0] | 0x20) == (drive[0] | 0x20);
    std::string rest(p.substr(2));
    if (same) return join(cwd, rest);
    return clean(std::string(drive) + "\\" + rest);
  }
  return join(cwd, p);
}

std::string extendedLengthForm(std::string_view cwd, std::string_view p) {
  constexpr std::string_view prefix = "\\\\?\\";
  std::string form;
  if (p.substr(0, prefix.size()) == prefix) {
    form = p;
    if (isDriveDevice(p) && p.size() == 6) form.push_back('\\');  // the drive, not its volume
  } else {
    form = absFrom(cwd, p);
    if (form.rfind(prefix, 0) == 0) {
      // the working directory had the prefix already
    } else if (volumeNameLength(form) > 2) {
      form = "\\\\?\\UNC\\" + form.substr(2);
    } else {
      form.insert(0, prefix);
    }
  }
  // Longer, the system would cut the path to a prefix of it instead of refusing it.
  if (form.size() > maxExtendedLength && utf16Length(form) > maxExtendedLength) return std::string();
  return form;
}

}  // namespace windows

namespace posix {

std::string clean(std::string_view p) { return cleanWith(p, false); }
std::string join(std::string_view a, std::string_view b) { return joinWith(a, b, false); }

std::string dir(std::string_view p) {
  size_t i = p.size();
  while (i > 0 && p[i - 1] != '/') --i;
  return clean(p.substr(0, i));
}

bool isAbs(std::string_view p) { return !p.empty() && p[0] == '/'; }

std::string absFrom(std::string_view cwd, std::string_view p) {
  if (isAbs(p)) return clean(p);
  return join(cwd, p);
}

}  // namespace posix
bool isSeparator(char c, Rules rules) {
  return rules == Rules::windows ? windows::isSeparator(c) : posix::isSeparator(c);
}
size_t volumeNameLength(std::string_view p, Rules rules) {
  return rules == Rules::windows ? windows::volumeNameLength(p) : posix::volumeNameLength(p);
}
std::string clean(std::string_view p, Rules rules) {
  return rules == Rules::windows ? windows::clean(p) : posix::clean(p);
}
std::string join(std::string_view a, std::string_view b, Rules rules) {
  return rules == Rules::windows ? windows::join(a, b) : posix::join(a, b);
}
std::string dir(std::string_view p, Rules rules) {
  return rules == Rules::windows ? windows::dir(p) : posix::dir(p);
}
bool isAbs(std::string_view p, Rules rules) {
  return rules == Rules::windows ? windows::isAbs(p) : posix::isAbs(p);
}
std::string absFrom(std::string_view cwd, std::string_view p, Rules rules) {
  return rules == Rules::windows ? windows::absFrom(cwd, p) : posix::absFrom(cwd, p);
}

}  // namespace base::path
