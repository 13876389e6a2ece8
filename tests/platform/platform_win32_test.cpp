// The Win32 back ends of the platform layer, on a real (or Wine's) Windows API.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/path.h"
#include "platform/console.h"
#include "platform/create_rule.h"
#include "platform/fs.h"
#include "platform/system_error.h"
#include "platform/win32_api.h"
#include "support/captured_stdout.h"
#include "support/scratch_dir.h"

namespace {

using platform::win32::Handle;
using platform::win32::narrow;
using platform::win32::widen;

bool underWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The conversion rules themselves are tested from a table on every platform
// (tests/base/utf8_test.cpp); these rows check that the wide strings carry them unchanged.
TEST(Utf16, WidenTable) {
  struct Case {
    std::string in;
    std::wstring out;
  };
  const Case cases[] = {
      {"", L""},
      {"na\xC3\xAFve \xC3\xBC", L"na\u00efve \u00fc"},
      {"\xF0\x9F\x98\x80", L"\U0001F600"},                 // outside the BMP: a surrogate pair
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},  // kept; callers refuse it
      {"a\xFF"
       "b",
       L"a\ufffdb"},                            // never valid
      {"\xED\xA0\x80", L"\ufffd\ufffd\ufffd"},  // encoded surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(widen(c.in), c.out) << "in: " << testing::PrintToString(c.in);
}

TEST(Utf16, NarrowTable) {
  EXPECT_EQ(narrow(L""), "");
  EXPECT_EQ(narrow(L"na\u00efve"), "na\xC3\xAFve");
  EXPECT_EQ(narrow(L"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(narrow(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");          // lone high
  EXPECT_EQ(narrow(std::wstring(1, wchar_t(0xDC00)) + L"x"), "\xEF\xBF\xBDx");  // lone low
}

TEST(SystemErrorText, OneLineFromTheSystemOrTheFallback) {
  std::string text = platform::systemErrorText(ERROR_ACCESS_DENIED);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_EQ(platform::systemErrorText(0x2000FFFFul), "winapi error #536936447");
  EXPECT_EQ(platform::fileOpError("open", "C:\\x", 0x2000FFFFul).text(), "open C:\\x: winapi error #536936447");
}

TEST(Console, LineFeedsStayLineFeedsAndBytesPassUnchanged) {
  CapturedStdout capture;
  platform::console::line("a\nb");
  platform::console::line("");
  platform::console::line("na\xC3\xAFve \xFF");
  EXPECT_EQ(capture.take(), "a\nb\n\nna\xC3\xAFve \xFF\n");
}

// Makes `dir` the working directory for the life of the object.
class WorkingDirectoryAt {
 public:
  explicit WorkingDirectoryAt(const std::string& dir) {
    EXPECT_GT(::GetCurrentDirectoryW(MAX_PATH, saved_), 0u);
    EXPECT_TRUE(::SetCurrentDirectoryW(widen(dir).c_str())) << dir;
  }
  ~WorkingDirectoryAt() { ::SetCurrentDirectoryW(saved_); }
  WorkingDirectoryAt(const WorkingDirectoryAt&) = delete;
  WorkingDirectoryAt& operator=(const WorkingDirectoryAt&) = delete;

 private:
  wchar_t saved_[MAX_PATH] = {};
};

class Win32FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch::makeDir("mv-w32-").string();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    // Not std::filesystem: it cannot walk paths beyond 260 characters with this runtime.
    removeTree(widenPath(dir_));
  }

  static std::wstring widenPath(const std::string& p) { return platform::win32::extendedPath(p).wide; }

  static void removeTree(const std::wstring& dir) {
    WIN32_FIND_DATAW fd;
    std::wstring base = dir.rfind(L"\\\\?\\", 0) == 0 ? dir : L"\\\\?\\" + dir;
    HANDLE h = ::FindFirstFileW((base + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring child = base + L"\\" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          removeTree(child);
        } else {
          ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
          ::DeleteFileW(child.c_str());
        }
      } while (::FindNextFileW(h, &fd));
      ::FindClose(h);
    }
    ::RemoveDirectoryW(base.c_str());
  }

  static DWORD attributes(const std::string& p) { return ::GetFileAttributesW(widenPath(p).c_str()); }

  // The names in a directory, as the system lists them.
  static std::set<std::wstring> listing(const std::string& dir) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW((widenPath(dir) + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      std::wstring name = fd.cFileName;
      if (name != L"." && name != L"..") names.insert(name);
    } while (::FindNextFileW(h, &fd));
    ::FindClose(h);
    return names;
  }

  static std::string readAll(const std::string& p) {
    auto f = platform::fs::File::openRead(p);
    if (!f) return "<" + f.error().text() + ">";
    std::string out(static_cast<size_t>(*f->size()), '\0');
    auto n = f->readAt(0, out.data(), out.size());
    if (!n) return "<" + n.error().text() + ">";
    out.resize(*n);
    return out;
  }

  static base::Error writeFile(const std::string& p, unsigned perm, std::string_view content) {
    auto f = platform::fs::File::create(p, perm, platform::fs::File::Mode::writeOnly);
    if (!f) return f.error();
    return f->write(content.data(), content.size());
  }

  std::string dir_;
};

TEST_F(Win32FsTest, NewFileWithoutOwnerWriteIsReadOnly) {
  const struct {
    unsigned perm;
    bool readOnly;
  } cases[] = {{0666, false}, {0644, false}, {0200, false}, {0444, true}, {0555, true}, {0, true}};
  for (const auto& c : cases) {
    std::string p = dir_ + "\\perm" + std::to_string(c.perm);
    ASSERT_FALSE(writeFile(p, c.perm, "content")) << c.perm;
    DWORD a = attributes(p);
    ASSERT_NE(a, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ((a & FILE_ATTRIBUTE_READONLY) != 0, c.readOnly) << std::oct << c.perm;
    EXPECT_EQ(readAll(p), "content");
  }
}

TEST_F(Win32FsTest, ExistingWritableFileIsTruncatedAndStaysWritable) {
  std::string p = dir_ + "\\f";
  ASSERT_FALSE(writeFile(p, 0666, "old content"));
  ASSERT_FALSE(writeFile(p, 0444, "new"));
  EXPECT_EQ(readAll(p), "new");
  EXPECT_EQ(attributes(p) & FILE_ATTRIBUTE_READONLY, 0u);
}

// Wine rewrites a hidden file with any attributes; Windows refuses CREATE_ALWAYS with
// FILE_ATTRIBUTE_NORMAL there (the rule's table in create_rule_test.cpp). Here: the content is
// new and the hidden and system attributes stay.
TEST_F(Win32FsTest, ExistingHiddenOrSystemFileIsRewrittenAndKeepsItsAttributes) {
  for (DWORD kept : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                     DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
    std::string p = dir_ + "\\hidden" + std::to_string(kept);
    ASSERT_FALSE(writeFile(p, 0666, "old content"));
    ASSERT_TRUE(::SetFileAttributesW(widenPath(p).c_str(), kept));
    for (unsigned perm : {0666u, 0444u}) {
      EXPECT_FALSE(writeFile(p, perm, "new")) << kept << " " << std::oct << perm;
      EXPECT_EQ(readAll(p), "new");
      EXPECT_EQ(attributes(p) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY), kept);
    }
  }
}

TEST_F(Win32FsTest, ExistingReadOnlyFileCannotBeOpened) {
  std::string p = dir_ + "\\ro";
  ASSERT_FALSE(writeFile(p, 0444, "kept"));
  ASSERT_NE(attributes(p) & FILE_ATTRIBUTE_READONLY, 0u);
  base::Error again = writeFile(p, 0666, "lost");
  if (!again && underWine())
    GTEST_SKIP() << "this user may write to read-only files (Wine run as root); "
                    "scripts/wine-run.sh runs such tests as an ordinary user";
  EXPECT_EQ(again.text(), "open " + p + ": " + platform::systemErrorText(ERROR_ACCESS_DENIED));
  EXPECT_EQ(readAll(p), "kept");
}

// The rule's own calls (create_rule.h) against the real CreateFileW, over a file that is there,
// for either mode: over a hidden or system file the call with its attributes is taken, truncates
// the file and leaves the attributes; a read-only file is refused with access denied and keeps its
// content. The call that the rule avoids, FILE_ATTRIBUTE_NORMAL over a hidden or system file, is
// refused on Windows; Wine takes it (and leaves the attributes as they were whatever a call over
// an existing file asks), so under Wine that row shows only that the file was rewritten.
TEST_F(Win32FsTest, TheCreateRulesCallsOverASystemOrReadOnlyFile) {
  struct Case {
    const char* there;
    DWORD attributes;
    bool refused;
  } cases[] = {
      {"a system file", FILE_ATTRIBUTE_SYSTEM, false},
      {"a hidden system file", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false},
      // (Not a read-only system or hidden file: Wine cannot keep those attributes where an
      // ordinary user may not write to the file.)
      {"a read-only file", FILE_ATTRIBUTE_READONLY, true},
  };
  const DWORD shown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  auto create = [](const std::string& p, DWORD disposition, DWORD attributes, DWORD& code) {
    ::SetLastError(ERROR_SUCCESS);
    Handle h(::CreateFileW(widenPath(p).c_str(), GENERIC_WRITE, 0, nullptr, disposition, attributes, nullptr));
    code = ::GetLastError();
    return static_cast<bool>(h);
  };
  for (const Case& c : cases) {
    const std::string p = dir_ + "\\there" + std::to_string(c.attributes);
    for (bool ownerWrite : {true, false}) {
      SCOPED_TRACE(std::string(c.there) + (ownerWrite ? ", owner write" : ", no owner write"));
      ASSERT_FALSE(writeFile(p, 0666, "old content"));
      ASSERT_TRUE(::SetFileAttributesW(widenPath(p).c_str(), c.attributes));
      const auto call = platform::fs::windows::createCall(attributes(p), ownerWrite);
      DWORD code = 0;
      const bool created = create(p, static_cast<DWORD>(call.disposition), call.attributes, code);
      if (c.refused && created && underWine()) {
        GTEST_SKIP() << "this user may write to read-only files (Wine run as root); "
                        "scripts/wine-run.sh runs such tests as an ordinary user";
      }
      EXPECT_EQ(created, !c.refused);
      if (c.refused) {
        EXPECT_EQ(code, DWORD{ERROR_ACCESS_DENIED});
      }
      EXPECT_EQ(readAll(p), c.refused ? "old content" : "");
      EXPECT_EQ(attributes(p) & shown, c.attributes);
      if (!c.refused) {
        ASSERT_FALSE(writeFile(p, 0666, "old content"));
        const bool normal = create(p, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, code);
        EXPECT_EQ(normal, underWine()) << "FILE_ATTRIBUTE_NORMAL over it";
        if (!normal) {
          EXPECT_EQ(code, DWORD{ERROR_ACCESS_DENIED});
        }
      }
      ::SetFileAttributesW(widenPath(p).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }
}

TEST_F(Win32FsTest, ReadOnlyFileCanBeRemoved) {
  std::string p = dir_ + "\\ro";
  ASSERT_FALSE(writeFile(p, 0444, "x"));
  EXPECT_FALSE(platform::fs::removeFile(p)) << p;
  EXPECT_EQ(attributes(p), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Win32FsTest, DirectoryInTheWayOfAFile) {
  base::Error e = writeFile(dir_, 0666, "x");
  EXPECT_EQ(e.text(), "open " + dir_ + ": " + platform::systemErrorText(ERROR_ACCESS_DENIED));
}

TEST_F(Win32FsTest, ReadAtLeavesThePositionAlone) {
  std::string p = dir_ + "\\pos";
  auto f = platform::fs::File::create(p, 0666, platform::fs::File::Mode::readWrite);
  ASSERT_TRUE(f.ok()) << f.error().text();
  ASSERT_FALSE(f->write("abc", 3));
  char buf[8];
  auto n = f->readAt(1, buf, sizeof buf);
  ASSERT_TRUE(n.ok()) << n.error().text();
  EXPECT_EQ(std::string(buf, *n), "bc");
  auto end = f->readAt(10, buf, sizeof buf);
  ASSERT_TRUE(end.ok()) << end.error().text();
  EXPECT_EQ(*end, 0u);
  ASSERT_FALSE(f->write("d", 1));
  f->close();
  EXPECT_EQ(readAll(p), "abcd");
}

TEST_F(Win32FsTest, NamesAreUtf8WithInvalidBytesReplaced) {
  const struct {
    std::string name;
    std::wstring wide;
  } cases[] = {
      {"na\xC3\xAFve \xC3\xBC.txt", L"na\u00efve \u00fc.txt"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", L"\u65e5\u672c"},
      {"bad\xFF"
       "byte",
       L"bad\ufffdbyte"},
      {"cut\xE2\x82", L"cut\ufffd\ufffd"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(writeFile(dir_ + "\\" + c.name, 0666, "x"));
    std::wstring wide = widen(dir_) + L"\\" + c.wide;
    EXPECT_NE(::GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES) << testing::PrintToString(c.name);
  }
}

TEST_F(Win32FsTest, NulInAPathIsAnInvalidArgument) {
  std::string p = dir_ + std::string("\\a\0b", 4);
  const std::string shown = dir_ + "\\a\\x00b";
  EXPECT_EQ(writeFile(p, 0666, "x").text(), "open " + shown + ": invalid argument");
  EXPECT_EQ(platform::fs::makeDirectories(p, 0777).text(), "mkdir " + shown + ": invalid argument");
  EXPECT_EQ(platform::fs::removeFile(p).text(), "remove " + shown + ": invalid argument");
  EXPECT_EQ(platform::fs::File::openRead(p).error().text(), "open " + shown + ": invalid argument");
  EXPECT_EQ(attributes(dir_ + "\\a"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Win32FsTest, PathsLongerThan260Characters) {
  // Absolute, with both separators, and relative to the working directory.
  std::string deep = dir_;
  while (deep.size() < 300) deep += "\\" + std::string(40, 'd');
  ASSERT_FALSE(platform::fs::makeDirectories(deep, 0777)) << deep;
  std::string file = deep + "/" + std::string(30, 'f') + ".txt";
  ASSERT_GT(file.size(), 300u);
  ASSERT_FALSE(writeFile(file, 0666, "long"));
  EXPECT_EQ(readAll(file), "long");
  ASSERT_FALSE(writeFile(file, 0444, "again"));  // truncates, stays writable
  EXPECT_EQ(readAll(file), "again");

  wchar_t saved[MAX_PATH];
  ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, saved), 0u);
  ASSERT_TRUE(::SetCurrentDirectoryW(widen(dir_).c_str()));
  std::string relative = deep.substr(dir_.size() + 1) + "\\rel.txt";
  ASSERT_GT(relative.size(), 260u);
  base::Error rel = writeFile(relative, 0666, "relative");
  std::string relContent = readAll(relative);
  base::Error removed = platform::fs::removeFile(relative);
  ::SetCurrentDirectoryW(saved);
  EXPECT_FALSE(rel) << rel.text();
  EXPECT_EQ(relContent, "relative");
  EXPECT_FALSE(removed) << removed.text();

  EXPECT_FALSE(platform::fs::removeFile(file));
  EXPECT_EQ(readAll(file).rfind("<open ", 0), 0u);
}

// Names that the system's own path rules would turn into devices or trim are created as given,
// in a short folder, in one whose paths exceed 260 characters, and relative to the working
// directory; messages show the path as given.
TEST_F(Win32FsTest, EveryNameIsCreatedExactlyAsGiven) {
  const std::vector<std::string> names = {"CON", "CON.txt", "CONOUT$", "NUL",   "aux.h", "COM1.txt", "lpt1",
                                          "a.",  "a",       "b ",      "d.\\y", "e /z",  "..."};
  const std::set<std::wstring> top = {L"CON", L"CON.txt", L"CONOUT$", L"NUL", L"aux.h", L"COM1.txt", L"lpt1",
                                      L"a.",  L"a",       L"b ",      L"d.",  L"e ",    L"..."};
  std::string longBase = dir_ + "\\long";
  while (longBase.size() < 300) longBase += "\\" + std::string(40, 'l');
  WorkingDirectoryAt cwd(dir_);
  for (const std::string& base : {dir_ + "\\short", longBase, std::string("rel")}) {
    SCOPED_TRACE(base);
    ASSERT_FALSE(platform::fs::makeDirectories(base, 0777));
    for (const std::string& name : names) {
      std::string p = base + "\\" + name;
      ASSERT_FALSE(platform::fs::makeDirectories(base::path::windows::dir(p), 0777)) << name;
      ASSERT_FALSE(writeFile(p, 0666, "bytes of " + name)) << name;
    }
    EXPECT_EQ(listing(base), top);
    EXPECT_EQ(listing(base + "\\d."), std::set<std::wstring>{L"y"});
    EXPECT_EQ(listing(base + "\\e "), std::set<std::wstring>{L"z"});
    for (const std::string& name : names) EXPECT_EQ(readAll(base + "\\" + name), "bytes of " + name);

    // Removing "a." leaves "a"; a directory cannot be made where the file "a." is.
    EXPECT_FALSE(platform::fs::removeFile(base + "\\a."));
    EXPECT_EQ(readAll(base + "\\a"), "bytes of a");
    EXPECT_EQ(readAll(base + "\\a.").rfind("<open " + base + "\\a.: ", 0), 0u);
    ASSERT_FALSE(writeFile(base + "\\a.", 0666, "again"));
    base::Error e = platform::fs::makeDirectories(base + "\\a.\\sub", 0777);
    EXPECT_EQ(e.text().rfind("mkdir " + base + "\\a.: ", 0), 0u) << e.text();
    EXPECT_EQ(e.text().find("\\\\?\\"), std::string::npos) << e.text();
  }
}

// Deep paths are made one folder after another, with no call per level held open: a chain of
// 12,000 missing folders (a call chain that deep overflows the stack) is walked up to the file
// in its way, which is the failure. A chain of 150 short names and one of 120 names of 250
// characters (some 30,000 characters, within the system's 32,767) are made whole on Windows;
// where the system takes less (Wine, over its host's 4,096 bytes), the failure is the "mkdir"
// error naming the first folder it refused, below the last one made. (Under Wine each call
// costs the square of the depth: 12,000 folders could not be made there in a test's time.)
TEST_F(Win32FsTest, DeepPathsAreMadeLevelByLevel) {
  ASSERT_FALSE(writeFile(dir_ + "\\f", 0666, "in the way"));
  std::string blocked = dir_ + "\\f";
  for (int i = 0; i < 12000; ++i) blocked += "\\a";
  base::Error err = platform::fs::makeDirectories(blocked, 0777);
  EXPECT_EQ(err.text().rfind("mkdir " + dir_ + "\\f: ", 0), 0u) << err.text().substr(0, 300);

  std::string shortNames = dir_ + "\\s", longNames = dir_ + "\\l";
  for (int i = 0; i < 150; ++i) shortNames += "\\a";
  for (int i = 0; i < 120; ++i) longNames += "\\" + std::string(250, 'd');
  ASSERT_GT(longNames.size() + 4, 30000u);
  ASSERT_LT(longNames.size() + 4, 32767u);
  for (const std::string& deep : {shortNames, longNames}) {
    err = platform::fs::makeDirectories(deep, 0777);
    std::string last = deep;  // the deepest folder that should exist now
    if (err) {
      const std::string& text = err.text();
      ASSERT_EQ(text.rfind("mkdir " + dir_ + "\\", 0), 0u) << text.substr(0, 300);
      const size_t colon = text.find(": ", 6);
      ASSERT_NE(colon, std::string::npos);
      const std::string refused = text.substr(6, colon - 6);
      EXPECT_FALSE(text.substr(colon + 2).empty());
      EXPECT_EQ(deep.rfind(refused, 0), 0u) << "not a folder of the path: " << refused.substr(0, 300);
      EXPECT_TRUE(refused.size() == deep.size() || deep[refused.size()] == '\\');
      EXPECT_EQ(attributes(refused), INVALID_FILE_ATTRIBUTES);
      last = base::path::windows::dir(refused);
      EXPECT_GT(last.size(), dir_.size() + 2) << "not one folder made: " << text.substr(0, 300);
      if (!underWine()) ADD_FAILURE() << "refused within the limit: " << text.substr(0, 300);
    }
    DWORD a = attributes(last);
    EXPECT_TRUE(a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) << last.size();
    EXPECT_FALSE(platform::fs::makeDirectories(last, 0777)) << "an existing chain";
  }
}

// A path whose extended-length form is longer than the 32,767 UTF-16 units the system takes is
// refused whole with the system's own text for a name too long. Handed over, it would be cut
// to its length modulo 65,536 bytes: here to the name of this folder less its last letter, a
// sibling outside it.
TEST_F(Win32FsTest, PathsLongerThanTheSystemTakesAreRefusedWhole) {
  const std::string p = dir_ + "\\" + std::string(32766, 'x');
  ASSERT_EQ(4 + p.size(), 32768 + 4 + dir_.size() - 1);
  const std::string tooLong = ": " + platform::systemErrorText(ERROR_FILENAME_EXCED_RANGE);
  const std::string sibling = dir_.substr(0, dir_.size() - 1);
  EXPECT_EQ(writeFile(p, 0666, "x").text(), "open " + p + tooLong);
  EXPECT_EQ(platform::fs::File::openRead(p).error().text(), "open " + p + tooLong);
  EXPECT_EQ(platform::fs::makeDirectories(p, 0777).text(), "mkdir " + p + tooLong);
  EXPECT_EQ(platform::fs::makeDirectories(p + "\\y", 0777).text(), "mkdir " + p + tooLong);
  EXPECT_EQ(platform::fs::removeFile(p).text(), "remove " + p + tooLong);
  EXPECT_EQ(attributes(sibling), INVALID_FILE_ATTRIBUTES) << "written outside: " << sibling;
  EXPECT_EQ(listing(dir_), std::set<std::wstring>{});
  ::RemoveDirectoryW(widen(sibling).c_str());
  ::DeleteFileW(widen(sibling).c_str());
}

TEST_F(Win32FsTest, MakeDirectoriesWithBothSeparators) {
  ASSERT_FALSE(platform::fs::makeDirectories(dir_ + "/a\\b/c\\", 0777));
  DWORD a = attributes(dir_ + "\\a\\b\\c");
  ASSERT_NE(a, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(a & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_FALSE(platform::fs::makeDirectories(dir_ + "\\a", 0777));  // existing
}

TEST(Win32WorkingDirectory, AbsolutePathsAgainstItAlsoAtADriveRoot) {
  wchar_t saved[MAX_PATH];
  ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, saved), 0u);
  ASSERT_TRUE(::SetCurrentDirectoryW(L"C:\\"));
  auto cwd = platform::fs::workingDirectory();
  auto empty = platform::fs::absolutePath("");
  auto rel = platform::fs::absolutePath("a/../b");
  ::SetCurrentDirectoryW(saved);
  ASSERT_TRUE(cwd.ok());
  EXPECT_EQ(*cwd, "C:\\");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "C:\\");
  ASSERT_TRUE(rel.ok());
  EXPECT_EQ(*rel, "C:\\b");
  auto abs = platform::fs::absolutePath("D:/x/./y/..");
  ASSERT_TRUE(abs.ok());
  EXPECT_EQ(*abs, "D:\\x");
}

}  // namespace
