/*
 * Table tests of the pure string functions in path::win and path::posix: clean, join, dir, isAbs,
 * absFrom and extendedLengthForm. No file system is touched; each row pairs an input with the
 * exact string expected.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

namespace {

// Shared by the clean tables of both styles: the input and its expected output.
struct Case {
  const char* in;
  const char* out;
};

TEST(WinPathClean, Table) {
  // Either separator is read and backslashes are written; "" becomes "."; ".." above a drive root
  // or share root is dropped but kept on a relative path, so "a/b/../../../c" cancels b and a and
  // keeps one "..".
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
  for (const Case& c : cases) EXPECT_EQ(path::win::clean(c.in), c.out) << "in: " << c.in;
}

// Cleaning a cleaned path must change nothing, including the drive-relative "C:" that becomes
// "C:.".
TEST(WinPathClean, IsIdempotent) {
  for (const char* p : {"C:\\a\\..\\b", "a/./b//", "\\\\h\\s\\x\\..", "..\\a", "C:"}) {
    std::string once = path::win::clean(p);
    EXPECT_EQ(path::win::clean(once), once) << p;
  }
}

// join cleans its result, so "C:\work" with "../x" gives "C:\x"; an empty directory yields the
// name alone.
TEST(WinPath, JoinDirAbs) {
  EXPECT_EQ(path::win::join("C:\\work", "arduino-cli"), "C:\\work\\arduino-cli");
  EXPECT_EQ(path::win::join("C:\\", "arduino-cli"), "C:\\arduino-cli");
  EXPECT_EQ(path::win::join("", "arduino-cli"), "arduino-cli");
  EXPECT_EQ(path::win::join("C:\\work\\", ""), "C:\\work");
  EXPECT_EQ(path::win::join("C:\\work", "../x"), "C:\\x");

  // The root keeps its separator: "C:\b.txt" gives "C:\" and a share keeps its trailing backslash.
  EXPECT_EQ(path::win::dir("C:\\work\\a\\b.txt"), "C:\\work\\a");
  EXPECT_EQ(path::win::dir("C:\\b.txt"), "C:\\");
  EXPECT_EQ(path::win::dir("b.txt"), ".");
  EXPECT_EQ(path::win::dir("\\\\host\\share\\x"), "\\\\host\\share\\");

  // Only a drive with a separator, or a UNC share, counts; "\x" and "C:x" still depend on the
  // current drive or its directory.
  EXPECT_TRUE(path::win::isAbs("C:\\x"));
  EXPECT_TRUE(path::win::isAbs("c:/x"));
  EXPECT_TRUE(path::win::isAbs("\\\\host\\share\\x"));
  EXPECT_FALSE(path::win::isAbs("\\x"));
  EXPECT_FALSE(path::win::isAbs("C:x"));
  EXPECT_FALSE(path::win::isAbs("x"));

  // "\x" takes the base's drive; "D:x" on another drive is taken from its root; "c:x" on the
  // base's drive, in either case, joins the base.
  EXPECT_EQ(path::win::absFrom("C:\\work", ""), "C:\\work");
  EXPECT_EQ(path::win::absFrom("C:\\work", "sub\\..\\x"), "C:\\work\\x");
  EXPECT_EQ(path::win::absFrom("C:\\work", "\\x"), "C:\\x");
  EXPECT_EQ(path::win::absFrom("C:\\work", "D:x"), "D:\\x");
  EXPECT_EQ(path::win::absFrom("C:\\work", "c:x"), "C:\\work\\x");
}

// The path is cleaned before the prefix is added; a UNC path gets the UNC form and an already
// extended one is left as it is.
TEST(WinPath, ExtendedLengthForm) {
  EXPECT_EQ(path::win::extendedLengthForm("C:\\a\\..\\b"), "\\\\?\\C:\\b");
  EXPECT_EQ(path::win::extendedLengthForm("\\\\host\\share\\x"), "\\\\?\\UNC\\host\\share\\x");
  EXPECT_EQ(path::win::extendedLengthForm("\\\\?\\C:\\x"), "\\\\?\\C:\\x");
}

// Backslash is an ordinary character here, and ".." above "/" is dropped.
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
