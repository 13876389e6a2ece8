#include "base/path.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* in;
  const char* out;
};

TEST(WinPathClean, Table) {
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"a", "a"},
      {"a/b\\c", "a\\b\\c"},
      {"a//b\\\\c\\", "a\\b\\c"},
      {"./a/./b/.", "a\\b"},
      {"a/..", "."},
      {"a/../..", ".."},
      {"../../x", "..\\..\\x"},
      {"a/b/../../../c", "..\\c"},
      {"C:", "C:."},
      {"C:\\", "C:\\"},
      {"C:/", "C:\\"},
      {"C:\\..", "C:\\"},
      {"C:\\work\\..\\..\\x", "C:\\x"},
      {"C:\\work\\", "C:\\work"},
      {"C:\\work\\C:/x", "C:\\work\\C:\\x"},
      {"C:\\work\\\\x", "C:\\work\\x"},
      {"C:x\\..\\y", "C:y"},
      {"\\x\\..\\..", "\\"},
      {"\\\\host\\share", "\\\\host\\share"},
      {"\\\\host\\share\\", "\\\\host\\share\\"},
      {"//host/share/a/../..", "\\\\host\\share\\"},
      {"\\\\host\\share\\a\\.\\b", "\\\\host\\share\\a\\b"},
      // A colon in the first element of a cleaned relative path must not make it a drive.
      {"a/../c:x", ".\\c:x"},
      {".\\C:\\\\", ".\\C:"},
      {"ab:c", "ab:c"},
      // "\\?\X:" and "\\.\X:" name drive X itself: its root, whatever follows.
      {"\\\\?\\Q:", "Q:\\"},
      {"\\\\.\\Q:", "Q:\\"},
      {"\\\\?\\Q:\\", "Q:\\"},
      {"//?/q:/a/../b", "q:\\b"},
      {"\\\\.\\Q:\\x\\..\\..", "Q:\\"},
      {"\\\\?\\Q:x", "\\\\?\\Q:x"},  // no drive: a share named "Q:x" on host "?"
      {"\\\\.\\COM1", "\\COM1"},
  };
  for (const Case& c : cases) EXPECT_EQ(base::path::windows::clean(c.in), c.out) << "in: " << c.in;
}

TEST(WinPathClean, IsIdempotent) {
  for (const char* p : {"C:\\a\\..\\b", "a/./b//", "\\\\h\\s\\x\\..", "..\\a", "C:"}) {
    std::string once = base::path::windows::clean(p);
    EXPECT_EQ(base::path::windows::clean(once), once) << p;
  }
}

TEST(WinPath, JoinDirAbs) {
  EXPECT_EQ(base::path::windows::join("C:\\work", "arduino-cli"), "C:\\work\\arduino-cli");
  EXPECT_EQ(base::path::windows::join("C:\\", "arduino-cli"), "C:\\arduino-cli");
  EXPECT_EQ(base::path::windows::join("", "arduino-cli"), "arduino-cli");
  EXPECT_EQ(base::path::windows::join("C:\\work\\", ""), "C:\\work");
  EXPECT_EQ(base::path::windows::join("C:\\work", "../x"), "C:\\x");

  EXPECT_EQ(base::path::windows::dir("C:\\work\\a\\b.txt"), "C:\\work\\a");
  EXPECT_EQ(base::path::windows::dir("C:\\b.txt"), "C:\\");
  EXPECT_EQ(base::path::windows::dir("b.txt"), ".");
  EXPECT_EQ(base::path::windows::dir("\\\\host\\share\\x"), "\\\\host\\share\\");
  // A drive-relative path keeps its drive: what stays is relative to that drive's directory.
  EXPECT_EQ(base::path::windows::dir("C:x"), "C:.");
  EXPECT_EQ(base::path::windows::dir("C:a\\x"), "C:a");

  EXPECT_TRUE(base::path::windows::isAbs("C:\\x"));
  EXPECT_TRUE(base::path::windows::isAbs("c:/x"));
  EXPECT_TRUE(base::path::windows::isAbs("\\\\host\\share\\x"));
  EXPECT_FALSE(base::path::windows::isAbs("\\x"));
  EXPECT_FALSE(base::path::windows::isAbs("C:x"));
  EXPECT_FALSE(base::path::windows::isAbs("x"));

  EXPECT_EQ(base::path::windows::absFrom("C:\\work", ""), "C:\\work");
  EXPECT_EQ(base::path::windows::absFrom("C:\\work", "sub\\..\\x"), "C:\\work\\x");
  EXPECT_EQ(base::path::windows::absFrom("C:\\work", "\\x"), "C:\\x");
  EXPECT_EQ(base::path::windows::absFrom("C:\\work", "D:x"), "D:\\x");
  EXPECT_EQ(base::path::windows::absFrom("C:\\work", "c:x"), "C:\\work\\x");

  for (const char* drive : {"\\\\?\\Q:", "\\\\.\\Q:", "//./Q:/"}) {
    EXPECT_EQ(base::path::windows::volumeNameLength(drive), 6u) << drive;
    EXPECT_TRUE(base::path::windows::isAbs(drive)) << drive;
    EXPECT_EQ(base::path::windows::absFrom("C:\\work", drive), "Q:\\") << drive;
  }
  EXPECT_EQ(base::path::windows::dir("\\\\?\\Q:\\x"), "Q:\\");
}

TEST(WinPath, ExtendedLengthForm) {
  struct FormCase {
    const char* cwd;
    const char* in;
    const char* out;
  };
  const FormCase cases[] = {
      // Absolute paths: cleaned, separators made backslashes, then prefixed.
      {"C:\\work", "C:\\a\\..\\b", "\\\\?\\C:\\b"},
      {"C:\\work", "c:/a//b/./", "\\\\?\\c:\\a\\b"},
      {"C:\\work", "D:\\..\\..", "\\\\?\\D:\\"},
      {"C:\\work", "\\\\host\\share\\x", "\\\\?\\UNC\\host\\share\\x"},
      {"C:\\work", "//host/share/x/../../y", "\\\\?\\UNC\\host\\share\\y"},
      {"C:\\work", "\\\\host\\share", "\\\\?\\UNC\\host\\share"},
      // Already in the form: unchanged, even its "..", which the system takes as a name there.
      {"C:\\work", "\\\\?\\C:\\x", "\\\\?\\C:\\x"},
      {"C:\\work", "\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\a\\..\\b"},
      {"C:\\work", "\\\\?\\UNC\\host\\share\\x", "\\\\?\\UNC\\host\\share\\x"},
      // Relative paths: against the working directory first, "." and ".." resolved here.
      {"C:\\work", "", "\\\\?\\C:\\work"},
      {"C:\\work", ".", "\\\\?\\C:\\work"},
      {"C:\\work", "sub/../x", "\\\\?\\C:\\work\\x"},
      {"C:\\work", "..\\..\\x", "\\\\?\\C:\\x"},
      {"C:\\work", "\\x", "\\\\?\\C:\\x"},
      {"C:\\work", "c:x", "\\\\?\\C:\\work\\x"},
      {"C:\\work", "D:x", "\\\\?\\D:\\x"},
      {"C:\\work", "D:", "\\\\?\\D:\\"},
      // The working directory at a drive's root, on a share, or already prefixed.
      {"C:\\", "", "\\\\?\\C:\\"},
      {"C:\\", "x", "\\\\?\\C:\\x"},
      {"C:\\", "..", "\\\\?\\C:\\"},
      {"\\\\host\\share\\dir", "x", "\\\\?\\UNC\\host\\share\\dir\\x"},
      {"\\\\host\\share\\dir", "..\\..\\x", "\\\\?\\UNC\\host\\share\\x"},
      {"\\\\host\\share\\dir", "\\x", "\\\\?\\UNC\\host\\share\\x"},
      {"\\\\host\\share", "", "\\\\?\\UNC\\host\\share"},
      {"\\\\?\\C:\\work", "..\\x", "\\\\?\\C:\\x"},
      // Names the system would otherwise read its own way stay names: devices, trailing dots
      // and blanks, an element ".. " that is not "..".
      {"C:\\work", "CON", "\\\\?\\C:\\work\\CON"},
      {"C:\\work", "sub\\aux.h", "\\\\?\\C:\\work\\sub\\aux.h"},
      {"C:\\work", "C:\\work\\COM1.txt", "\\\\?\\C:\\work\\COM1.txt"},
      {"C:\\work", "a.", "\\\\?\\C:\\work\\a."},
      {"C:\\work", "b ", "\\\\?\\C:\\work\\b "},
      {"C:\\work", "d./y", "\\\\?\\C:\\work\\d.\\y"},
      {"C:\\work", ".. /z", "\\\\?\\C:\\work\\.. \\z"},
      {"C:\\work", "...", "\\\\?\\C:\\work\\..."},
      // The device namespace is not honoured: "\\.\COM1" is rooted on the current drive.
      {"C:\\work", "\\\\.\\COM1", "\\\\?\\C:\\COM1"},
      {"C:\\work", "//./COM1", "\\\\?\\C:\\COM1"},
      {"\\\\host\\share\\dir", "\\\\.\\CONOUT$", "\\\\?\\UNC\\host\\share\\CONOUT$"},
      // A drive named in either form is that drive.
      {"C:\\work", "\\\\.\\Q:", "\\\\?\\Q:\\"},
      {"C:\\work", "\\\\.\\Q:\\x", "\\\\?\\Q:\\x"},
      {"C:\\work", "//?/Q:/x/../y", "\\\\?\\Q:\\y"},
      {"C:\\work", "\\\\?\\Q:", "\\\\?\\Q:\\"},
  };
  for (const FormCase& c : cases)
    EXPECT_EQ(base::path::windows::extendedLengthForm(c.cwd, c.in), c.out) << "cwd " << c.cwd << ", in " << c.in;
}

// The system takes an extended-length path of at most 32,767 UTF-16 units and cuts a longer one
// to what is left of its length modulo 65,536 bytes: a prefix, which may name a place outside
// the folder meant. Such a path has no form (""), so it is never handed over.
TEST(WinPath, ExtendedLengthFormWithinTheSystemLimit) {
  const std::string eAcute = "\xC3\xA9";         // 2 bytes, 1 unit
  const std::string gClef = "\xF0\x9D\x84\x9E";  // 4 bytes, 2 units (a surrogate pair)
  auto times = [](const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  struct LimitCase {
    const char* what;
    std::string cwd, in, out;
  };
  const std::string a7 = std::string(32767 - 7, 'a');  // behind "\\?\C:\"
  const std::string u = std::string(32767 - 19, 'u');  // behind "\\?\UNC\host\share\"
  const LimitCase cases[] = {
      {"absolute, at the limit", "C:\\work", "C:\\" + a7, "\\\\?\\C:\\" + a7},
      {"absolute, one over", "C:\\work", "C:\\" + a7 + "b", ""},
      {"relative, at the limit", "C:\\work", a7.substr(5), "\\\\?\\C:\\work\\" + a7.substr(5)},
      {"relative, one over", "C:\\work", a7.substr(4), ""},
      {"far over", "C:\\work", std::string(70000, 'x'), ""},
      {"over before cleaning, at the limit after", "C:\\work", "C:\\" + a7 + "\\b\\..", "\\\\?\\C:\\" + a7},
      {"a share, at the limit", "C:\\work", "\\\\host\\share\\" + u, "\\\\?\\UNC\\host\\share\\" + u},
      {"a share, one over", "\\\\host\\share", u + "v", ""},
      {"already prefixed, at the limit", "C:\\work", "\\\\?\\C:\\" + a7, "\\\\?\\C:\\" + a7},
      {"already prefixed, one over", "C:\\work", "\\\\?\\C:\\" + a7 + "b", ""},
      // Counted in UTF-16 units, as the system counts, not in bytes.
      {"two-byte letters, at the limit", "C:\\", times(eAcute, 32767 - 7),
       "\\\\?\\C:\\" + times(eAcute, 32767 - 7)},
      {"two-byte letters, one over", "C:\\", times(eAcute, 32767 - 6), ""},
      {"surrogate pairs, at the limit", "C:\\", "ab" + times(gClef, 16379), "\\\\?\\C:\\ab" + times(gClef, 16379)},
      {"surrogate pairs, one over", "C:\\", "a" + times(gClef, 16380), ""},
      {"invalid bytes, one unit each, at the limit", "C:\\", std::string(32767 - 7, '\xFF'),
       "\\\\?\\C:\\" + std::string(32767 - 7, '\xFF')},
      {"invalid bytes, one over", "C:\\", std::string(32767 - 6, '\xFF'), ""},
  };
  for (const LimitCase& c : cases)
    EXPECT_TRUE(base::path::windows::extendedLengthForm(c.cwd, c.in) == c.out) << c.what;
}

TEST(PosixPath, CleanJoinDir) {
  const Case cases[] = {
      {"", "."},
      {"/", "/"},
      {"/..", "/"},
      {"a\\b", "a\\b"},
      {"/a/./b/../c/", "/a/c"},
      {"a/../../b", "../b"},
      {"//a//b", "/a/b"},
      {"a/..", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(base::path::posix::clean(c.in), c.out) << "in: " << c.in;
  EXPECT_EQ(base::path::posix::join("/work", "../x"), "/x");
  EXPECT_EQ(base::path::posix::join("/", "arduino-cli"), "/arduino-cli");
  EXPECT_EQ(base::path::posix::join("", "arduino-cli"), "arduino-cli");
  EXPECT_EQ(base::path::posix::dir("/a/b"), "/a");
  EXPECT_EQ(base::path::posix::dir("b"), ".");
  EXPECT_EQ(base::path::posix::absFrom("/w", "x/../y"), "/w/y");
}

}  // namespace
