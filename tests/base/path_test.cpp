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
  };
  for (const Case& c : cases) EXPECT_EQ(path::windows::clean(c.in), c.out) << "in: " << c.in;
}

TEST(WinPathClean, IsIdempotent) {
  for (const char* p : {"C:\\a\\..\\b", "a/./b//", "\\\\h\\s\\x\\..", "..\\a", "C:"}) {
    std::string once = path::windows::clean(p);
    EXPECT_EQ(path::windows::clean(once), once) << p;
  }
}

TEST(WinPath, JoinDirAbs) {
  EXPECT_EQ(path::windows::join("C:\\work", "arduino-cli"), "C:\\work\\arduino-cli");
  EXPECT_EQ(path::windows::join("C:\\", "arduino-cli"), "C:\\arduino-cli");
  EXPECT_EQ(path::windows::join("", "arduino-cli"), "arduino-cli");
  EXPECT_EQ(path::windows::join("C:\\work\\", ""), "C:\\work");
  EXPECT_EQ(path::windows::join("C:\\work", "../x"), "C:\\x");

  EXPECT_EQ(path::windows::dir("C:\\work\\a\\b.txt"), "C:\\work\\a");
  EXPECT_EQ(path::windows::dir("C:\\b.txt"), "C:\\");
  EXPECT_EQ(path::windows::dir("b.txt"), ".");
  EXPECT_EQ(path::windows::dir("\\\\host\\share\\x"), "\\\\host\\share\\");

  EXPECT_TRUE(path::windows::isAbs("C:\\x"));
  EXPECT_TRUE(path::windows::isAbs("c:/x"));
  EXPECT_TRUE(path::windows::isAbs("\\\\host\\share\\x"));
  EXPECT_FALSE(path::windows::isAbs("\\x"));
  EXPECT_FALSE(path::windows::isAbs("C:x"));
  EXPECT_FALSE(path::windows::isAbs("x"));

  EXPECT_EQ(path::windows::absFrom("C:\\work", ""), "C:\\work");
  EXPECT_EQ(path::windows::absFrom("C:\\work", "sub\\..\\x"), "C:\\work\\x");
  EXPECT_EQ(path::windows::absFrom("C:\\work", "\\x"), "C:\\x");
  EXPECT_EQ(path::windows::absFrom("C:\\work", "D:x"), "D:\\x");
  EXPECT_EQ(path::windows::absFrom("C:\\work", "c:x"), "C:\\work\\x");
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
  };
  for (const FormCase& c : cases)
    EXPECT_EQ(path::windows::extendedLengthForm(c.cwd, c.in), c.out)
        << "cwd " << c.cwd << ", in " << c.in;
}

TEST(PosixPath, CleanJoinDir) {
  const Case cases[] = {
      {"", "."},          {"/", "/"},       {"/..", "/"},           {"a\\b", "a\\b"},
      {"/a/./b/../c/", "/a/c"}, {"a/../../b", "../b"}, {"//a//b", "/a/b"}, {"a/..", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(path::posix::clean(c.in), c.out) << "in: " << c.in;
  EXPECT_EQ(path::posix::join("/work", "../x"), "/x");
  EXPECT_EQ(path::posix::join("/", "arduino-cli"), "/arduino-cli");
  EXPECT_EQ(path::posix::join("", "arduino-cli"), "arduino-cli");
  EXPECT_EQ(path::posix::dir("/a/b"), "/a");
  EXPECT_EQ(path::posix::dir("b"), ".");
  EXPECT_EQ(path::posix::absFrom("/w", "x/../y"), "/w/y");
}

}  // namespace
