// The containment rule over hostile entry names, under both the POSIX and the Windows rules.
#include "fetch/entry_target.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using base::path::Rules;

struct Case {
  const char* name;
  const char* filePath;
  bool contained;
};

const std::string nul("a\0b", 3);

TEST(EntryTargetPosix, HostileNames) {
  const Case cases[] = {
      {"x", "/work/x", true},
      {"a/b/c.txt", "/work/a/b/c.txt", true},
      {"../x", "/x", false},
      {"a/../../x", "/x", false},
      {"a/../../work2/x", "/work2/x", false},
      {"../work2", "/work2", false},
      {"../work/x", "/work/x", true},  // climbs out and back in: lands below
      {"", "/work", false},
      {".", "/work", false},
      {"./", "/work", false},
      {"a/..", "/work", false},
      {"/", "/work", false},
      {"//", "/work", false},
      {"/x", "/work/x", true},  // a leading separator is not absolute
      {"//x", "/work/x", true},
      {"C:/x", "/work/C:/x", true},  // nor is a drive letter
      {"C:\\x", "/work/C:\\x", true},
      // A backslash is an ordinary name byte here.
      {"..\\x", "/work/..\\x", true},
      {"a\\..\\..\\x", "/work/a\\..\\..\\x", true},
      {"a\\b\\c.txt", "/work/a\\b\\c.txt", true},
      {"...", "/work/...", true},
      {"a/./b/../c", "/work/a/c", true},
      {"dir/", "/work/dir", true},
  };
  for (const Case& c : cases) {
    fetch::EntryTarget t = fetch::entryTarget("/work", c.name, Rules::posix);
    EXPECT_EQ(t.filePath, c.filePath) << "name " << c.name;
    EXPECT_EQ(t.contained, c.contained) << "name " << c.name;
  }
  fetch::EntryTarget t = fetch::entryTarget("/work", nul, Rules::posix);
  EXPECT_EQ(t.filePath, "/work/" + nul) << "a NUL byte is kept, never cut";
  EXPECT_TRUE(t.contained);
}

TEST(EntryTargetWindows, HostileNames) {
  const Case cases[] = {
      {"x", "C:\\work\\x", true},
      {"a/b/c.txt", "C:\\work\\a\\b\\c.txt", true},
      {"a\\b\\c.txt", "C:\\work\\a\\b\\c.txt", true},
      {"../x", "C:\\x", false},
      {"..\\x", "C:\\x", false},
      {"a/../../x", "C:\\x", false},
      {"a\\..\\..\\x", "C:\\x", false},
      {"a/../../work2/x", "C:\\work2\\x", false},
      {"..\\work2\\x", "C:\\work2\\x", false},
      {"", "C:\\work", false},
      {".", "C:\\work", false},
      {"./", "C:\\work", false},
      {".\\", "C:\\work", false},
      {"a/..", "C:\\work", false},
      {"/x", "C:\\work\\x", true},
      {"\\x", "C:\\work\\x", true},
      {"C:/x", "C:\\work\\C:\\x", true},
      {"C:\\x", "C:\\work\\C:\\x", true},
      {"\\\\host\\share\\x", "C:\\work\\host\\share\\x", true},
      {"../WORK/x", "C:\\WORK\\x", false},  // byte for byte, case-sensitive
  };
  for (const Case& c : cases) {
    fetch::EntryTarget t = fetch::entryTarget("C:\\work", c.name, Rules::windows);
    EXPECT_EQ(t.filePath, c.filePath) << "name " << c.name;
    EXPECT_EQ(t.contained, c.contained) << "name " << c.name;
  }
}

TEST(EntryTarget, RootDestinationContainsNothing) {
  for (const char* name : {"x", "a/b", "/x", "./x"}) {
    fetch::EntryTarget p = fetch::entryTarget("/", name, Rules::posix);
    EXPECT_FALSE(p.contained) << name;
    EXPECT_EQ(p.filePath.rfind("/", 0), 0u);
    fetch::EntryTarget w = fetch::entryTarget("C:\\", name, Rules::windows);
    EXPECT_FALSE(w.contained) << name;
  }
  EXPECT_EQ(fetch::entryTarget("/", "x", Rules::posix).filePath, "/x");
  EXPECT_EQ(fetch::entryTarget("C:\\", "x", Rules::windows).filePath, "C:\\x");

  // A drive's root however it is written, the extended-length and device forms of the bare
  // drive included: they name the drive, not a share.
  for (const char* root : {"Q:\\", "\\\\?\\Q:\\", "\\\\?\\Q:", "\\\\.\\Q:", "\\\\.\\Q:\\", "//?/Q:"}) {
    for (const char* name : {"x", "a/b", "/x", "./x"}) {
      fetch::EntryTarget w = fetch::entryTarget(root, name, Rules::windows);
      EXPECT_FALSE(w.contained) << root << " " << name << " gives " << w.filePath;
      EXPECT_EQ(w.filePath.rfind("Q:\\", 0), 0u) << root << " " << name << " gives " << w.filePath;
    }
  }
}

// A relative destination that climbs already: the prefix "../" is kept by an entry that climbs
// further, so that entry must still be refused.
TEST(EntryTarget, RelativeDestinationAboveTheWorkingDirectory) {
  struct RelativeCase {
    const char* destination;
    const char* name;
    const char* filePath;
    bool contained;
  };
  const RelativeCase posixCases[] = {
      {"..", "x", "../x", true},
      {"..", "a/b", "../a/b", true},
      {"..", "..x", "../..x", true},
      {"..", "..", "../..", false},
      {"..", "../x", "../../x", false},
      {"..", "a/../../x", "../../x", false},
      {"../..", "../y", "../../../y", false},
      {"out", "x", "out/x", true},
      {"out", "../x", "x", false},
  };
  for (const RelativeCase& c : posixCases) {
    fetch::EntryTarget t = fetch::entryTarget(c.destination, c.name, Rules::posix);
    EXPECT_EQ(t.filePath, c.filePath) << c.destination << " + " << c.name;
    EXPECT_EQ(t.contained, c.contained) << c.destination << " + " << c.name;
  }
  const RelativeCase windowsCases[] = {
      {"..", "x", "..\\x", true},
      {"..", "..", "..\\..", false},
      {"..", "..\\x", "..\\..\\x", false},
      {"..", "../x", "..\\..\\x", false},
      {"..\\..", "a\\..\\..\\y", "..\\..\\..\\y", false},
  };
  for (const RelativeCase& c : windowsCases) {
    fetch::EntryTarget t = fetch::entryTarget(c.destination, c.name, Rules::windows);
    EXPECT_EQ(t.filePath, c.filePath) << c.destination << " + " << c.name;
    EXPECT_EQ(t.contained, c.contained) << c.destination << " + " << c.name;
  }
}

TEST(EntryTarget, DestinationIsCleanedForThePrefix) {
  // The caller hands in a clean destination; an unclean one still gives the same verdicts.
  EXPECT_TRUE(fetch::entryTarget("/work/", "x", Rules::posix).contained);
  EXPECT_FALSE(fetch::entryTarget("/work/./", "../x", Rules::posix).contained);
  EXPECT_TRUE(fetch::entryTarget("C:/work", "x", Rules::windows).contained);
}

}  // namespace
