/*
 * Exercises platform::fs against a fresh scratch directory per test: creating and truncating a
 * file, the error texts of open, remove and mkdir, making directory chains, and resolving relative
 * paths against the working directory. Expected system texts are chosen per platform at compile
 * time, so the same assertions run on POSIX and on Windows.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/system_error.h"
#include "support/scratch_dir.h"
#ifdef _WIN32
#include "platform/win32_api.h"
#endif

namespace {

#ifdef _WIN32
// The system's own words, which differ between Windows releases and languages (and Wine).
const std::string invalidArgumentText = "invalid argument";
// Taken from systemErrorText for the same codes, so the expectations follow whatever the running
// system says; only the invalid-argument text is fixed.
const std::string fileNotFoundText = platform::systemErrorText(ERROR_FILE_NOT_FOUND);
const std::string fileInTheWayText = platform::systemErrorText(ERROR_ALREADY_EXISTS);
#else
// The C library's strerror wording for EINVAL, ENOENT and ENOTDIR.
const std::string invalidArgumentText = "Invalid argument";
const std::string fileNotFoundText = "No such file or directory";
const std::string fileInTheWayText = "Not a directory";
#endif

// SetUp asserts the directory name is non-empty, so a failed makeDir stops the test before any
// path is built on "".
class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch::makeDir("mv-fs-").string();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
#ifdef _WIN32
    // Read-only files would stop remove_all.
    for (auto& e : std::filesystem::recursive_directory_iterator(dir_))
      ::SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

// The file starts with 11 bytes; a size of 3 afterwards shows create truncated it rather than
// writing over its start. write returns an error that is false on success.
TEST_F(FsTest, CreateTruncatesAndWrites) {
  std::string p = dir_ + "/f";
  { std::ofstream(p) << "old content"; }
  auto f = platform::fs::File::create(p, 0666, platform::fs::File::Mode::readWrite);
  ASSERT_TRUE(f.ok()) << f.error().text();
  ASSERT_FALSE(f->write("new", 3));
  f->close();
  EXPECT_EQ(std::filesystem::file_size(p), 3u);
}

TEST_F(FsTest, ErrorsNameTheOperationAndPath) {
  // Creating a file where a directory stands fails, and the message starts with "open <path>: ".
  auto f = platform::fs::File::create(dir_, 0666, platform::fs::File::Mode::readWrite);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().text().rfind("open " + dir_ + ": ", 0), 0u) << f.error().text();

  // A 4-byte tail holding a zero byte; the check on "a" shows the path was not cut at the zero and
  // opened as "a".
  std::string withNul = dir_ + std::string("/a\0b", 4);
  auto g = platform::fs::File::create(withNul, 0666, platform::fs::File::Mode::writeOnly);
  ASSERT_FALSE(g.ok());
  // The path as given, its zero byte shown escaped rather than cutting the console line.
  EXPECT_EQ(g.error().text(), "open " + dir_ + "/a\\x00b: " + invalidArgumentText);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/a"));

  base::Error rm = platform::fs::removeFile(dir_ + "/missing");
  EXPECT_EQ(rm.text(), "remove " + dir_ + "/missing: " + fileNotFoundText);
}

TEST_F(FsTest, MakeDirectoriesNamesTheFailingDirectory) {
  ASSERT_FALSE(platform::fs::makeDirectories(dir_ + "/a/b/c", 0777));
  // A second call over the chain it just made succeeds.
  ASSERT_FALSE(platform::fs::makeDirectories(dir_ + "/a/b/c", 0777));  // existing is success
  // Doubled and trailing separators: each parent is still made first.
  ASSERT_FALSE(platform::fs::makeDirectories(dir_ + "/d//e///f//", 0777));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/d/e/f"));
  { std::ofstream(dir_ + "/file") << "x"; }
  // The error names the file that blocks the chain, not the full path asked for.
  base::Error e = platform::fs::makeDirectories(dir_ + "/file/sub/deeper", 0777);
  EXPECT_EQ(e.text(), "mkdir " + dir_ + "/file: " + fileInTheWayText);
}

TEST_F(FsTest, AbsolutePathResolvesRelativeFormsAgainstTheWorkingDirectory) {
#ifdef _WIN32
  const char sep = '\\';
#else
  const char sep = '/';
#endif
  std::filesystem::create_directories(dir_ + "/w/sub");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir_ + "/w");
  auto cwd = platform::fs::workingDirectory();
  ASSERT_TRUE(cwd.ok());
  const std::string w = *cwd;
  // For a working directory of "/tmp/x/w" this gives "/tmp/x", the expected result for "..".
  const std::string parent = w.substr(0, w.rfind(sep));
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", w},
      {".", w},
      {"./", w},
      {"sub", w + sep + "sub"},
      {"sub/", w + sep + "sub"},
      {"./sub/./x", w + sep + "sub" + sep + "x"},
      {"sub/../y", w + sep + "y"},
      {"sub//x", w + sep + "sub" + sep + "x"},
      {"..", parent},
      {"../z", parent + sep + "z"},
  };
  for (const Case& c : cases) {
    auto abs = platform::fs::absolutePath(c.in);
    EXPECT_TRUE(abs.ok()) << c.in;
    // Compared only when ok, so a failed call is reported without reading its value.
    if (abs.ok()) {
      EXPECT_EQ(*abs, c.want) << "absolutePath(\"" << c.in << "\")";
    }
  }
  std::filesystem::current_path(before);
}

}  // namespace
