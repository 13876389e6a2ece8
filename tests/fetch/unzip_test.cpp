// Unpacking below a directory: the containment rule on disk, the failures with their texts and
// what they leave behind, file modes, read-only files, names taken byte for byte.
//
// Every test runs with umask 0, so that a file's bits on disk are exactly the ones it was
// created with.
#include "fetch/unzip.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fetch/zip/zip_builder.h"
#include "platform/fs.h"

// Declared so that runProgram can hand the test's own environment to posix_spawnp, which then
// searches the same PATH for "setpriv" and passes the same variables to the child.
extern char** environ;

namespace {

namespace stdfs = std::filesystem;
using testzip::ArchiveSpec;
using testzip::buildZip;
using testzip::EntrySpec;
using testzip::openDescriptors;
using testzip::readFile;
using testzip::writeFile;

// What a directory holds: relative path -> content, or nullopt for a directory.
using Tree = std::map<std::string, std::optional<std::string>>;

// Walks root recursively and records every entry by its path relative to root. A root that does
// not exist gives an empty Tree, so "nothing was written" is checked by comparing with an empty
// map. Symbolic links are recorded as "-> target" and never followed, which is how the /dev/full
// case expects {"full", "-> /dev/full"}.
Tree treeOf(const std::string& root) {
  Tree t;
  if (!stdfs::exists(root)) return t;
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
    // Drops root and the separator after it: root "/t/work" and path "/t/work/a/b" give "a/b".
    // This assumes root has no trailing slash.
    std::string rel = it->path().native().substr(root.size() + 1);
    // The link test comes first because is_directory follows links, so a link to a directory would
    // otherwise be recorded as a directory. The default iterator options also do not descend into
    // such a link.
    if (it->is_symlink())
      t[rel] = "-> " + stdfs::read_symlink(it->path()).native();
    else if (it->is_directory())
      t[rel] = std::nullopt;
    else
      t[rel] = readFile(it->path().native());
  }
  return t;
}

// Uses lstat, so a link reports its own bits. The mask keeps setuid, setgid and sticky, which lets
// "u4755" show that setuid was dropped. On failure the result is 07777777, a value outside 07777
// that no expected permission can equal.
unsigned permOf(const std::string& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return 07777777;
  return st.st_mode & 07777;
}

// lstat, not stat, so that a symbolic link counts as neither a regular file nor a directory.
// ModesFromTheEntries relies on this to show that the "link" entry became a plain file.
bool isRegular(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Switches the working directory for one scope and switches back in the destructor, which also
// runs when an ASSERT returns early. old_ is absolute, so switching back still works after the
// directory that was entered has been deleted.
class ChangeDir {
 public:
  explicit ChangeDir(const std::string& to) : old_(stdfs::current_path()) { stdfs::current_path(to); }
  ~ChangeDir() { stdfs::current_path(old_); }

 private:
  stdfs::path old_;
};

// How a program run as a shell would run it ended: its exit status (-1 when killed) and what
// it wrote to standard error.
struct ProgramRun {
  // Stays -1 both when the child was ended by a signal and when it could not be started at all.
  int status = -1;
  std::string stderrText;
};

// Runs args[0], searched on PATH, with its standard error sent to errPath, then waits for it to
// end. args is taken by value because argv needs non-const char pointers into the strings, and
// those strings must outlive the spawn.
ProgramRun runProgram(std::vector<std::string> args, const std::string& errPath) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // errPath is truncated, so stderrText holds only this run. With the umask set to 0 in SetUp the
  // file gets exactly 0644.
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  ProgramRun run;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // When the spawn fails, status stays -1 and stderrText carries a message made here, so a test
  // that expects status 0 or 1 fails and shows which program was missing.
  if (rc != 0) {
    run.stderrText = "cannot start " + args[0];
    return run;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // WEXITSTATUS is only meaningful after a normal exit, so a child killed by a signal is reported
  // as -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Read only after waitpid, so everything the child wrote to the file is there.
  run.stderrText = readFile(errPath);
  return run;
}

class UnzipTest : public ::testing::Test {
 protected:
  // Saves the previous umask so that TearDown can restore it. dest is only named here and never
  // created, because several tests check that the extraction creates it or leaves it absent. An
  // empty tmp path means the temporary directory could not be made, so the test stops.
  void SetUp() override {
    oldMask_ = ::umask(0);
    ASSERT_FALSE(tmp.path().empty());
    dest = tmp / "work";
    archive = tmp / "a.zip";
  }
  void TearDown() override { ::umask(oldMask_); }

  // Rewrites the archive file from entries on every call, then unpacks it into dest, so each case
  // extracts only its own entries.
  base::Error unzip(const std::vector<EntrySpec>& entries, const ArchiveSpec& a = {}) {
    writeFile(archive, buildZip(entries, a));
    return unzipSource(archive, dest);
  }
  // Hands dest to TempDir::makeWritable before remove_all deletes it. The next case then starts
  // with no destination at all, not even an empty directory.
  void resetDestination() {
    testzip::TempDir::makeWritable(dest);
    stdfs::remove_all(dest);
  }

  testzip::TempDir tmp;
  std::string dest;
  std::string archive;

 private:
  mode_t oldMask_ = 0;
};

// An entry with just a name and content. Every other field keeps its EntrySpec default, and tests
// change method, crc, sizes or attributes on the copy this returns.
EntrySpec file(std::string name, std::string content = "x") {
  return {.name = std::move(name), .content = std::move(content)};
}

// Each bad name sits between "first" and "after". Extraction must stop at it after writing
// "first", and must not reach "after". The error names the resolved target: from dest tmp/work,
// "a/../../work2/x" resolves to tmp/work2/x. Names that resolve to dest itself ("", ".", "a/..",
// "/") are refused as well and show "work".
TEST_F(UnzipTest, RefusedNamesStopTheExtractionAndWriteNothingOfTheirOwn) {
  struct Case {
    std::string name;
    std::string target;  // relative to the folder that holds the destination, as the text shows it
  };
  const Case cases[] = {
      {"../x", "x"},
      {"a/../../x", "x"},
      {"a/../../work2/x", "work2/x"},
      {"../work2", "work2"},
      {"", "work"},
      {".", "work"},
      {"./", "work"},
      {"a/..", "work"},
      {"a/../", "work"},
      {"/", "work"},
      {"//", "work"},
      // The target as the text shows it: its controls escaped.
      {"../\x1b[2J\x1b[32mdone", "\\x1b[2J\\x1b[32mdone"},
      {"../\x9b"
       "2J\t",
       "\\x9b"
       "2J\\t"},
  };
  for (const Case& c : cases) {
    resetDestination();
    // "evil" is the content that must never reach the disk under any name.
    base::Error err = unzip({file("first", "1"), file(c.name, "evil"), file("after", "2")});
    EXPECT_EQ(err.text(), "invalid file path: " + (tmp / c.target)) << "name " << c.name;
    // The whole tree of dest is compared, so a file written for the bad entry or for "after" would
    // fail here.
    EXPECT_EQ(treeOf(dest), (Tree{{"first", "1"}})) << "name " << c.name;
    // treeOf(tmp) also lists a.zip and work. Only the escape targets next to dest are checked for
    // absence.
    EXPECT_EQ(treeOf(tmp.path()).count("x"), 0u);
    EXPECT_EQ(treeOf(tmp.path()).count("work2"), 0u);
  }
}

// Containment is judged on the resolved path, not on whether ".." appears: "../work/x" leaves dest
// and comes back, so it is written as dest/x. Leading separators are stripped instead of being
// taken as the root. "C:/x" becomes a directory "C:" holding x.
TEST_F(UnzipTest, NamesThatStayBelowAreWritten) {
  struct Case {
    std::string name;
    std::string written;  // relative to the destination
  };
  const Case cases[] = {
      {"/x", "x"},  // a leading separator is no root
      {"//x", "x"},
      {"C:/x", "C:/x"},    // a drive letter is part of the name
      {"../work/x", "x"},  // out and back in
      {"a/./b/../c", "a/c"},
      // On Linux a backslash is an ordinary byte of a name, so these are single names.
      {"..\\x", "..\\x"},
      {"a\\..\\..\\x", "a\\..\\..\\x"},
      {"a\\b\\c.txt", "a\\b\\c.txt"},
      {"...", "..."},
  };
  for (const Case& c : cases) {
    resetDestination();
    base::Error err = unzip({file(c.name, "content")});
    EXPECT_FALSE(err) << c.name << ": " << err.text();
    // Content and file type are both checked, so a name resolved to a directory or a link would
    // fail.
    EXPECT_EQ(readFile(dest + "/" + c.written), "content") << c.name;
    EXPECT_TRUE(isRegular(dest + "/" + c.written)) << c.name;
  }
}

// With "/" as the destination, the first entry resolves to "/" plus its name and is refused.
// Whether the file exists is recorded before the cleanup removes it. The error_code overload of
// remove does not throw when the file is absent.
TEST_F(UnzipTest, RootDestinationRefusesTheFirstEntry) {
  const std::string name = "mv-unzip-test-never-written";
  writeFile(archive, buildZip({file(name)}));
  base::Error err = unzipSource(archive, "/");
  const bool written = stdfs::exists("/" + name);
  // Whatever the outcome, nothing is left behind in "/".
  std::error_code ec;
  stdfs::remove("/" + name, ec);
  EXPECT_EQ(err.text(), "invalid file path: /" + name);
  EXPECT_FALSE(written);
}

// An empty destination means the working directory. The "d" directory shows that parent
// directories are created for "d/y".
TEST_F(UnzipTest, EmptyAndRelativeDestinationsResolveAgainstTheWorkingDirectory) {
  const std::string cwd = tmp / "cwd";
  stdfs::create_directory(cwd);
  writeFile(archive, buildZip({file("x", "here"), file("d/y", "there")}));
  // From here on, relative paths resolve against tmp/cwd, so "../a.zip" below is the same
  // tmp/a.zip that was written above.
  ChangeDir in(cwd);
  base::Error err = unzipSource(archive, "");
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(treeOf(cwd), (Tree{{"x", "here"}, {"d", std::nullopt}, {"d/y", "there"}}));

  // A relative destination that does not exist yet is made by the first entry.
  err = unzipSource("../a.zip", "rel/sub");
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(readFile(cwd + "/rel/sub/d/y"), "there");

  // "./" with the empty destination names the working directory itself.
  writeFile(archive, buildZip({file("./")}));
  // The error shows the absolute working directory, because "./" under an empty destination
  // resolves to that directory itself.
  EXPECT_EQ(unzipSource(archive, "").text(), "invalid file path: " + cwd);
}

// Deletes the working directory while still inside it, so the destination cannot be resolved. The
// test expects unzipSource to return the same error text that platform::fs::absolutePath gives,
// and expects nothing in tmp except the archive. ChangeDir moves back out when the test ends.
TEST_F(UnzipTest, DestinationThatCannotBeMadeAbsolute) {
  const std::string gone = tmp / "gone";
  stdfs::create_directory(gone);
  writeFile(archive, buildZip({file("x")}));
  ChangeDir in(gone);
  stdfs::remove(gone);
  auto expected = platform::fs::absolutePath("");
  ASSERT_FALSE(expected.ok());
  base::Error err = unzipSource(archive, "");
  EXPECT_EQ(err.text(), expected.error().text());
  // "gone" is already removed and nothing else may appear, so only a.zip is left.
  EXPECT_EQ(treeOf(tmp.path()), (Tree{{"a.zip", readFile(archive)}}));
}

// A missing archive reports the open error with the system's text. An empty file and an HTML page
// both give the same zip error. None of these failures creates dest, since nothing is made before
// the first entry.
TEST_F(UnzipTest, ArchivesThatCannotBeOpened) {
  base::Error err = unzipSource(tmp / "missing.zip", dest);
  EXPECT_EQ(err.text(), "open " + (tmp / "missing.zip") + ": No such file or directory");
  for (const std::string& content : {std::string(), std::string("<html><body>Not Found</body></html>\n")}) {
    writeFile(archive, content);
    err = unzipSource(archive, dest);
    EXPECT_EQ(err.text(), "zip: not a valid zip file");
  }
  EXPECT_FALSE(stdfs::exists(dest));
}

// The archive unpacked into the folder that holds it, with an entry that leads back to the
// archive file: by its own name, through a hard link, a symbolic link or a linked folder. The
// entry is refused before its target is opened, so the archive keeps every byte.
TEST_F(UnzipTest, EntryThatIsTheArchiveItselfIsRefused) {
  // prepare is a plain function pointer, so only lambdas without captures fit. It runs after the
  // archive is written into dest, so the alias it makes points at the finished archive.
  struct Case {
    const char* what;
    std::string entry;
    void (*prepare)(const std::string& dest);
  } cases[] = {
      {"the same name", "a.zip", [](const std::string&) {}},
      {"a hard link", "hard.zip",
       [](const std::string& d) { stdfs::create_hard_link(d + "/a.zip", d + "/hard.zip"); }},
      {"a symbolic link", "sym.zip", [](const std::string& d) { stdfs::create_symlink("a.zip", d + "/sym.zip"); }},
      {"a linked folder", "up/a.zip",
       [](const std::string& d) { stdfs::create_directory_symlink(".", d + "/up"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetDestination();
    stdfs::create_directories(dest);
    const std::string inside = dest + "/a.zip";
    const std::string bytes = buildZip({file("first", "1"), file(c.entry, "evil"), file("after", "2")});
    // The archive lies inside dest, so an entry can resolve to the archive itself.
    writeFile(inside, bytes);
    c.prepare(dest);
    base::Error err = unzipSource(inside, dest);
    // The error names the entry's own path under dest, such as dest/up/a.zip, and not the path of
    // the archive it leads to.
    EXPECT_EQ(err.text(), "open " + dest + "/" + c.entry + ": " + std::string(fetch::overwritesArchive));
    // Compared with == inside EXPECT_TRUE, so a failure prints the message instead of the
    // archive's bytes.
    EXPECT_TRUE(readFile(inside) == bytes) << "the archive was changed";
    // Entries before the refused one are written, and the extraction stops there, so "after" never
    // appears.
    EXPECT_EQ(readFile(dest + "/first"), "1");
    EXPECT_FALSE(stdfs::exists(dest + "/after"));
  }
  // Another file of the same content is no reason to refuse.
  resetDestination();
  // copy.zip holds the same bytes as the archive but is a separate file, so it is overwritten with
  // its entry's content "x" while the archive is still being read.
  stdfs::create_directories(dest);
  const std::string bytes = buildZip({file("copy.zip", "x")});
  writeFile(dest + "/a.zip", bytes);
  writeFile(dest + "/copy.zip", bytes);
  base::Error err = unzipSource(dest + "/a.zip", dest);
  EXPECT_FALSE(err) << err.text();
  EXPECT_EQ(readFile(dest + "/copy.zip"), "x");
}

// With no entries, not even the destination directory is created.
TEST_F(UnzipTest, EmptyArchiveWritesNothing) {
  base::Error err = unzip({});
  EXPECT_FALSE(err) << err.text();
  EXPECT_FALSE(stdfs::exists(dest));
}

// For each failure, checks both the exact error text and the exact tree left behind. The target
// file is opened before its content is read, so an unsupported method or a damaged local header
// leaves an empty file, with its parent "sub" already made. Content that is longer than recorded
// leaves the first 7 bytes. Content that is shorter than recorded, or has a bad checksum, is
// written in full before the error.
TEST_F(UnzipTest, FailuresAndWhatTheyLeaveOnDisk) {
  struct Case {
    const char* what;
    std::vector<EntrySpec> entries;
    std::string error;  // "<DEST>" stands for the destination
    Tree disk;
    // Null means the destination is not prepared, so it does not exist when the extraction starts.
    void (*prepare)(const std::string& dest) = nullptr;
  };
  const std::string text = "the entry's whole content";
  EntrySpec unsupported = file("sub/m", text);
  // A method number the extractor does not support; the expected text is "unsupported compression
  // algorithm".
  unsupported.method = 12;
  EntrySpec badLocal = file("sub/h", text);
  badLocal.badLocalSignature = true;
  EntrySpec longer = file("l", text);
  longer.uncompressedSize = 7;
  EntrySpec shorter = file("s", text);
  shorter.uncompressedSize = 100;
  EntrySpec badCrc = file("c", text);
  badCrc.crc = 0x1234;
  // A copy of badCrc, so only the method differs and the checksum error must appear for both the
  // stored and the deflated data.
  EntrySpec badCrcDeflate = badCrc;
  badCrcDeflate.method = 8;
  EntrySpec badDeflate = file("f", text);
  badDeflate.method = 8;
  // These raw bytes replace the compressed stream. The expected text shows that the inflater
  // rejects them at offset 1 and that nothing was written to "f".
  badDeflate.rawData = "\xff\x00\x00";
  // The length is given so that the zero byte stays part of the name; a literal on its own would
  // end at it.
  EntrySpec nulUnsupported = file(std::string("n\0m", 3), text);
  nulUnsupported.method = 14;
  EntrySpec unsupportedInTheWay = file("x", text);
  unsupportedInTheWay.method = 12;

  const std::vector<Case> cases = {
      {"a file in the way of a directory",
       {file("first", "1"), file("a/b"), file("after")},
       "mkdir <DEST>/a: Not a directory",
       {{"first", "1"}, {"a", "in the way"}},
       [](const std::string& d) {
         // resetDestination removed dest, so it is created before the blocking file is put in it.
         stdfs::create_directories(d);
         writeFile(d + "/a", "in the way");
       }},
      {"a file where a directory entry goes",
       {file("first", "1"), file("a/"), file("after")},
       "mkdir <DEST>/a: Not a directory",
       {{"first", "1"}, {"a", "in the way"}},
       [](const std::string& d) {
         stdfs::create_directories(d);
         writeFile(d + "/a", "in the way");
       }},
      {"a directory where a file entry goes",
       {file("first", "1"), file("x"), file("after")},
       "open <DEST>/x: Is a directory",
       {{"first", "1"}, {"x", std::nullopt}},
       [](const std::string& d) { stdfs::create_directories(d + "/x"); }},
      {"unsupported method",
       {file("first", "1"), unsupported, file("after")},
       "zip: unsupported compression algorithm",
       {{"first", "1"}, {"sub", std::nullopt}, {"sub/m", ""}}},
      {"damaged local header",
       {file("first", "1"), badLocal, file("after")},
       "zip: not a valid zip file",
       {{"first", "1"}, {"sub", std::nullopt}, {"sub/h", ""}}},
      {"content longer than recorded",
       {longer, file("after")},
       "zip: not a valid zip file",
       {{"l", text.substr(0, 7)}}},
      {"content shorter than recorded", {shorter, file("after")}, "unexpected EOF", {{"s", text}}},
      {"checksum mismatch", {badCrc, file("after")}, "zip: checksum error", {{"c", text}}},
      {"checksum mismatch, deflate", {badCrcDeflate, file("after")}, "zip: checksum error", {{"c", text}}},
      {"damaged deflate stream", {badDeflate, file("after")}, "flate: corrupt input before offset 1", {{"f", ""}}},
      {"a name with a zero byte",
       {file("first", "1"), file(std::string("a\0b", 3)), file("after")},
       "open <DEST>/a\\x00b: Invalid argument",
       {{"first", "1"}}},
      // The file is opened before the content: a file that cannot be opened is the failure,
      // whatever the entry's method.
      {"a name with a zero byte and an unsupported method",
       {file("first", "1"), nulUnsupported, file("after")},
       "open <DEST>/n\\x00m: Invalid argument",
       {{"first", "1"}}},
      {"a directory where a file entry of an unsupported method goes",
       {file("first", "1"), unsupportedInTheWay, file("after")},
       "open <DEST>/x: Is a directory",
       {{"first", "1"}, {"x", std::nullopt}},
       [](const std::string& d) { stdfs::create_directories(d + "/x"); }},
      // A name's controls are shown escaped in every text that names it.
      {"a directory in the way of a name with terminal controls",
       {file("first", "1"), file("e\x1b[2J\x1b[32mok\xc2\x9b\x7f"), file("after")},
       "open <DEST>/e\\x1b[2J\\x1b[32mok\\u009b\\x7f: Is a directory",
       {{"first", "1"}, {"e\x1b[2J\x1b[32mok\xc2\x9b\x7f", std::nullopt}},
       [](const std::string& d) { stdfs::create_directories(d + "/e\x1b[2J\x1b[32mok\xc2\x9b\x7f"); }},
      {"a file in the way of a directory with a line break in its name",
       {file("first", "1"), file("a\r\nb/c"), file("after")},
       "mkdir <DEST>/a\\r\\nb: Not a directory",
       {{"first", "1"}, {"a\r\nb", "in the way"}},
       [](const std::string& d) {
         stdfs::create_directories(d);
         writeFile(d + "/a\r\nb", "in the way");
       }},
      {"writing fails",
       {file("first", "1"), file("full", text), file("after")},
       "write <DEST>/full: No space left on device",
       {{"first", "1"}, {"full", "-> /dev/full"}},
       [](const std::string& d) {
         stdfs::create_directories(d);
         // Opening the entry's target follows this link to /dev/full, where every write fails with
         // ENOSPC. The link itself stays, and the tree records it as "-> /dev/full".
         stdfs::create_symlink("/dev/full", d + "/full");
       }},
  };
  for (const Case& c : cases) {
    resetDestination();
    if (c.prepare) c.prepare(dest);
    base::Error err = unzip(c.entries);
    std::string expected = c.error;
    // Replaces the first "<DEST>" only; 6 is its length. Each expected text holds it at most once.
    if (size_t at = expected.find("<DEST>"); at != std::string::npos) expected.replace(at, 6, dest);
    EXPECT_EQ(err.text(), expected) << c.what;
    EXPECT_EQ(treeOf(dest), c.disk) << c.what;
  }
}

// Unix hosts 3 and 19 take their bits from the upper 16 bits of the external attributes. Setuid is
// dropped (04755 gives 0755), and 0 gives a file with no bits at all. MS-DOS and NTFS entries get
// 0666, or 0444 when the low read-only bit is set. Host 10 gets 0 whatever its upper bits say.
// Links, fifos and devices are written as regular files that keep their permission bits. A
// directory always gets 0777.
TEST_F(UnzipTest, ModesFromTheEntries) {
  auto entry = [](std::string name, uint16_t host, uint32_t attrs, std::string content = "c") {
    EntrySpec e = file(std::move(name), std::move(content));
    e.host = host;
    e.externalAttrs = attrs;
    return e;
  };
  // A directory entry with an unknown method and a wrong checksum: the extraction succeeds only if
  // a directory's data is never read.
  EntrySpec dirWithContent = entry("dircontent/", 3, 0040755u << 16, "never opened");
  dirWithContent.method = 99;
  dirWithContent.crc = 1;
  // "pre" already exists, so the "pre/" entry must accept an existing directory.
  stdfs::create_directories(dest + "/pre");
  base::Error err = unzip({
      entry("pre/", 3, 0040755u << 16),
      entry("pre/f", 3, 0100644u << 16),
      entry("u644", 3, 0100644u << 16),
      entry("u755", 19, 0100755u << 16),
      entry("u4755", 3, 0104755u << 16),
      entry("u000", 3, 0100000u << 16),
      entry("dos", 0, 0x20),
      entry("dosro", 0, 0x21),
      entry("ntfsro", 11, 0x01),
      entry("other", 10, 0x81ed0000),
      entry("link", 3, 0120777u << 16, "../../etc/passwd"),
      entry("fifo", 3, 0010640u << 16),
      entry("chardev", 3, 0020640u << 16),
      entry("dosdir", 0, 0x10),
      entry("unixdir", 3, 0040700u << 16),
      entry("otherdir/", 10, 0),
      dirWithContent,
      entry("twice/", 3, 0040755u << 16),
      entry("twice/", 3, 0040755u << 16),
      entry("deep/er/file", 3, 0100600u << 16),
  });
  ASSERT_FALSE(err) << err.text();
  const std::map<std::string, unsigned> files = {
      {"u644", 0644},    {"u755", 0755},         {"u4755", 0755}, {"u000", 0},    {"dos", 0666},
      {"dosro", 0444},   {"ntfsro", 0444},       {"other", 0},    {"link", 0777}, {"fifo", 0640},
      {"chardev", 0640}, {"deep/er/file", 0600}, {"pre/f", 0644},
  };
  for (const auto& [name, perm] : files) {
    EXPECT_TRUE(isRegular(dest + "/" + name)) << name;
    EXPECT_EQ(permOf(dest + "/" + name), perm) << name;
  }
  EXPECT_EQ(readFile(dest + "/link"), "../../etc/passwd");
  // "dosdir" has no trailing slash and becomes a directory through its attribute; "unixdir" does
  // so through its mode. Both still get 0777. "deep" and "deep/er" exist only as parents of a
  // file.
  for (const char* d : {"dosdir", "unixdir", "otherdir", "dircontent", "twice", "deep", "deep/er"}) {
    EXPECT_TRUE(isDirectory(dest + "/" + d)) << d;
    EXPECT_EQ(permOf(dest + "/" + d), 0777u) << d;  // directories keep the default bits
  }
  EXPECT_TRUE(stdfs::is_empty(dest + "/dircontent"));
}

// The second entry is shorter, so this also shows that the file is truncated and not merely
// overwritten from the start.
TEST_F(UnzipTest, LaterEntryOfTheSameNameReplacesTheEarlier) {
  base::Error err = unzip({file("same", "first, and longer"), file("same", "second")});
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(treeOf(dest), (Tree{{"same", "second"}}));
}

// The file already exists, so it is only rewritten and truncated. The 0444 that the entry asks for
// is not applied, and the file keeps its 0640.
TEST_F(UnzipTest, ExistingWritableFileIsRewrittenAndKeepsItsBits) {
  stdfs::create_directories(dest);
  writeFile(dest + "/w", "an older and longer content");
  ::chmod((dest + "/w").c_str(), 0640);
  EntrySpec readOnly = file("w", "new");
  readOnly.externalAttrs = 0100444u << 16;
  base::Error err = unzip({readOnly});
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(readFile(dest + "/w"), "new");
  EXPECT_EQ(permOf(dest + "/w"), 0640u);
}

// 30 segments of 12 bytes each, plus "file.txt", make a 368-byte name. This is over 300 bytes but
// well under PATH_MAX.
TEST_F(UnzipTest, LongTargetPaths) {
  std::string name;
  for (int i = 0; i < 30; ++i) name += "segment-" + std::to_string(100 + i) + "/";
  name += "file.txt";
  base::Error err = unzip({file(name, "deep")});
  ASSERT_FALSE(err) << err.text();
  ASSERT_GT(dest.size() + 1 + name.size(), 300u);
  EXPECT_EQ(readFile(dest + "/" + name), "deep");
}

// Deep names: the directories are made one level after another, so a name's depth costs no
// more than its length. Within the system's limit on a path (PATH_MAX) every level is made;
// a name of 64 KiB ("a/" 32,767 times) gets as deep as the system lets it and stops with the
// "mkdir" error naming the first directory refused, the extract tool's one error line, while
// the tool's peak memory grows by a few times the name at most.
TEST_F(UnzipTest, DeepNames) {
  // The loop adds "a/" while two more bytes plus the final "f" still fit. The full path dest + "/"
  // + within, with its terminating zero, then takes at most PATH_MAX bytes.
  std::string within;
  while (dest.size() + 1 + within.size() + 3 <= PATH_MAX - 1) within += "a/";
  within += "f";
  base::Error err = unzip({file(within, "deep")});
  ASSERT_FALSE(err) << err.text().substr(0, 300);
  EXPECT_EQ(readFile(dest + "/" + within), "deep");

  std::string name;
  for (int i = 0; i < 32767; ++i) name += "a/";  // 65,535 bytes with the "f": the most a name holds
  name += "f";
  // Extracts in a separate process under the peak-memory tool and reads the peak, in KiB, that the
  // tool writes to report. An empty report gives -1, which the ASSERT_GT checks below reject.
  auto extract = [&](const std::vector<EntrySpec>& entries, long& peakKiB) {
    resetDestination();
    writeFile(archive, buildZip(entries));
    const std::string report = tmp / "peak";
    ProgramRun run =
        runProgram({MARIVOLTA_PEAK_RSS_TOOL, report, MARIVOLTA_BINARY_DIR "/tools/extract", archive, dest},
                   tmp / "stderr.txt");
    const std::string peak = readFile(report);
    peakKiB = peak.empty() ? -1 : std::stol(peak);
    return run;
  };
  long shallowKiB = 0, deepKiB = 0;
  // A one-level name gives the baseline peak, so the comparison below counts only what the long
  // name adds.
  ProgramRun shallow = extract({file("a/f", "deep")}, shallowKiB);
  EXPECT_EQ(shallow.status, 0) << shallow.stderrText;
  ProgramRun deep = extract({file(name, "deep")}, deepKiB);
  EXPECT_EQ(deep.status, 1);
  const std::string prefix = "mkdir " + dest + "/a/", suffix = ": File name too long\n";
  const std::string& line = deep.stderrText;
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line.substr(0, 300);
  ASSERT_GT(line.size(), prefix.size() + suffix.size());
  ASSERT_EQ(line.compare(line.size() - suffix.size(), suffix.size(), suffix), 0) << line.substr(0, 300);
  // Strips "mkdir " (6 bytes) and the suffix, leaving the path of the directory that was refused.
  const std::string refused = line.substr(6, line.size() - 6 - suffix.size());
  // The refused path plus "/" must start the entry's full path, so it is one of the entry's own
  // levels.
  EXPECT_EQ((dest + "/" + name).rfind(refused + "/", 0), 0u) << "not a directory of the entry";
  // Counting its terminating zero, the refused path is at least PATH_MAX bytes, so no level within
  // the limit was refused.
  EXPECT_GE(refused.size() + 1, size_t{PATH_MAX}) << "refused within the limit";
  EXPECT_FALSE(isDirectory(refused));
  EXPECT_TRUE(isDirectory(refused.substr(0, refused.rfind('/')))) << "the level above was made";

  ASSERT_GT(shallowKiB, 0);
  ASSERT_GT(deepKiB, 0);
  // 65,535 bytes give 63 KiB, so without AddressSanitizer the extra peak must stay under 252 KiB.
  const long nameKiB = static_cast<long>(name.size() / 1024);
#ifdef __SANITIZE_ADDRESS__
  // AddressSanitizer holds freed blocks back for a while, so every copy of the name counts.
  constexpr long copies = 16;
#else
  constexpr long copies = 4;
#endif
  EXPECT_LT(deepKiB - shallowKiB, copies * nameKiB) << "peak RSS " << deepKiB << " KiB for a name of " << nameKiB
                                                    << " KiB, " << shallowKiB << " KiB for a short one";
  // Printed to standard output, so the measured numbers appear in the test log even when the test
  // passes.
  std::printf("peak RSS of the extract tool: %ld KiB for a name of %ld KiB, %ld KiB for a short one\n", deepKiB,
              nameKiB, shallowKiB);
}

// Each file holds its own name as content, so a read that lands on the wrong file shows up as a
// mismatch. "\x81\x82/\x83" also makes a directory with such a name.
TEST_F(UnzipTest, NamesThatAreNotUtf8AreWrittenByteForByte) {
  const std::string names[] = {"\xff\xfe.bin", "caf\xe9", "\xc3\x28", "\x81\x82/\x83"};
  std::vector<EntrySpec> entries;
  for (const auto& n : names) entries.push_back(file(n, n));
  base::Error err = unzip(entries);
  ASSERT_FALSE(err) << err.text();
  for (const auto& n : names) EXPECT_EQ(readFile(dest + "/" + n), n);
}

TEST_F(UnzipTest, LargeEntriesStream) {
  // The bytes vary with their position and the size is 3 bytes past a whole number of MiB, and
  // both entries must come back byte for byte.
  std::string big(5 * 1024 * 1024 + 3, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  EntrySpec stored = file("stored", big);
  EntrySpec deflated = file("deflated", big);
  deflated.method = 8;
  base::Error err = unzip({stored, deflated});
  ASSERT_FALSE(err) << err.text();
  // Compared with == so that a failure does not print 5 MiB of data.
  EXPECT_TRUE(readFile(dest + "/stored") == big);
  EXPECT_TRUE(readFile(dest + "/deflated") == big);
}

// The descriptor count must return to its starting value after a success, a checksum failure, a
// refused name, a mkdir over an existing file ("a" then "a/b") and an open failure on a zero-byte
// name. It must also return after an archive that cannot be opened at all.
TEST_F(UnzipTest, ArchiveIsClosedOnEveryWayOut) {
  EntrySpec bad = file("bad", "content");
  bad.crc = 7;
  const std::vector<std::vector<EntrySpec>> archives = {
      {file("ok")}, {file("first"), bad}, {file("../out")}, {file("a"), file("a/b")}, {file(std::string("\0", 1))},
  };
  const int before = openDescriptors();
  for (const auto& entries : archives) {
    resetDestination();
    (void)unzip(entries);
    EXPECT_EQ(openDescriptors(), before);
  }
  writeFile(archive, "not a zip");
  // The returned base::Error tests true here because the file is not a zip.
  EXPECT_TRUE(unzipSource(archive, dest));
  EXPECT_EQ(openDescriptors(), before);
}

// The read-only cases: root ignores permission bits, so when the tests run as root the extract
// tool is run as "nobody" through setpriv, in a destination that belongs to nobody.
class UnzipReadOnlyTest : public UnzipTest {
 protected:
  // dest is created here. Under root, tmp is opened to 0755 so that nobody can get through it, and
  // dest is handed to nobody:nogroup. Otherwise the tool runs as the current user.
  void SetUp() override {
    UnzipTest::SetUp();
    stdfs::create_directories(dest);
    if (::geteuid() == 0) {
      const passwd* pw = ::getpwnam("nobody");
      const group* gr = ::getgrnam("nogroup");
      ASSERT_NE(pw, nullptr);
      ASSERT_NE(gr, nullptr);
      ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
      ASSERT_EQ(::chown(dest.c_str(), pw->pw_uid, gr->gr_gid), 0);
    }
  }

  // Under root, setpriv switches the real and effective user and group and drops every
  // supplementary group before it runs the tool.
  ProgramRun extract() {
    const std::string tool = std::string(MARIVOLTA_BINARY_DIR) + "/tools/extract";
    std::vector<std::string> args;
    if (::geteuid() == 0) args = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    args.insert(args.end(), {tool, archive, dest});
    return runProgram(std::move(args), tmp / "stderr.txt");
  }
};

// Three ways of marking an entry read-only. The first run must leave "ro" with no write bit for
// anyone. A second run then rewrites "a", fails opening "ro" and never reaches "b".
TEST_F(UnzipReadOnlyTest, ReadOnlyEntriesStayReadOnlyAndStopTheNextExtraction) {
  struct Case {
    const char* what;
    uint16_t host;
    uint32_t attrs;
  };
  const Case cases[] = {
      {"Unix 0444", 3, 0100444u << 16},
      {"MS-DOS read-only attribute", 0, 0x21},
      {"unknown host system", 10, 0x81ff0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties dest without removing dest itself, which under root must stay owned by nobody. Each
    // entry is set to 0644 before it is removed.
    for (const auto& entry : stdfs::directory_iterator(dest)) {
      ::chmod(entry.path().c_str(), 0644);
      stdfs::remove_all(entry.path());
    }
    EntrySpec ro = file("ro", "read-only content");
    ro.host = c.host;
    ro.externalAttrs = c.attrs;
    writeFile(archive, buildZip({file("a", "A"), ro, file("b", "B")}));

    ProgramRun first = extract();
    ASSERT_EQ(first.status, 0) << first.stderrText;
    EXPECT_EQ(readFile(dest + "/ro"), "read-only content");
    // 0222 covers the write bits of owner, group and others.
    EXPECT_EQ(permOf(dest + "/ro") & 0222, 0u);

    // "a" is changed and "b" removed, so the second run shows which entries it reached before
    // stopping.
    writeFile(dest + "/a", "changed since");
    stdfs::remove(dest + "/b");
    ProgramRun second = extract();
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.stderrText, "open " + dest + "/ro: Permission denied\n");
    EXPECT_EQ(readFile(dest + "/a"), "A");     // written again before the stop
    EXPECT_FALSE(stdfs::exists(dest + "/b"));  // not reached
    EXPECT_EQ(readFile(dest + "/ro"), "read-only content");
  }
}

// In a single run, the first "ro" is created read-only, so the second entry of that name cannot
// open it. The run stops there, and the first content stays.
TEST_F(UnzipReadOnlyTest, SecondEntryOfTheSameNameAfterAReadOnlyOne) {
  EntrySpec ro = file("ro", "first");
  ro.externalAttrs = 0100444u << 16;
  writeFile(archive, buildZip({ro, file("ro", "second"), file("after")}));
  ProgramRun run = extract();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.stderrText, "open " + dest + "/ro: Permission denied\n");
  EXPECT_EQ(readFile(dest + "/ro"), "first");
  EXPECT_FALSE(stdfs::exists(dest + "/after"));
}

// The tool exits 0 with nothing on standard error after a success, and exits 1 with the error text
// and a newline as its one line after a failure.
TEST_F(UnzipReadOnlyTest, ToolReportsSuccessAndFailure) {
  writeFile(archive, buildZip({file("x", "y")}));
  ProgramRun ok = extract();
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.stderrText, "");
  EXPECT_EQ(readFile(dest + "/x"), "y");
  writeFile(archive, "not a zip");
  ProgramRun bad = extract();
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.stderrText, "zip: not a valid zip file\n");
}

}  // namespace
