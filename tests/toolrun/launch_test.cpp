// The Windows rules for finding and starting a program, checked as plain functions.
#include "toolrun/launch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>

#include "base/path.h"
#include "support/require.h"
#include "support/stand_in_log.h"
#include "support/tsv.h"

namespace {

using namespace toolrun::launch;
using Strings = std::vector<std::string>;

TEST(ExtensionList, FromPathext) {
  struct Case {
    std::optional<std::string> pathext;
    Strings exts;
  } cases[] = {
      {std::nullopt, {".com", ".exe", ".bat", ".cmd"}},
      {"", {".com", ".exe", ".bat", ".cmd"}},
      {".COM;.EXE;.BAT;.CMD;.VBS;.JS", {".com", ".exe", ".bat", ".cmd", ".vbs", ".js"}},
      {"EXE;com", {".exe", ".com"}},
      {";;.Exe;;", {".exe"}},
      {";", {}},
      {";;;", {}},
      {".PY", {".py"}},
  };
  for (const Case& c : cases) EXPECT_EQ(extensionList(c.pathext), c.exts) << c.pathext.value_or("(unset)");
}

TEST(Candidates, PathItselfFirstOnlyWithAnExtension) {
  const Strings std4 = {".com", ".exe", ".bat", ".cmd"};
  struct Case {
    std::string path;
    Strings exts;
    Strings candidates;
  } cases[] = {
      {"C:\\w\\arduino-cli",
       std4,
       {"C:\\w\\arduino-cli.com", "C:\\w\\arduino-cli.exe", "C:\\w\\arduino-cli.bat", "C:\\w\\arduino-cli.cmd"}},
      {"C:\\w\\tool.exe", {".exe"}, {"C:\\w\\tool.exe", "C:\\w\\tool.exe.exe"}},
      {"C:\\my.dir\\tool", {".exe"}, {"C:\\my.dir\\tool.exe"}},
      {"C:\\w\\arduino-cli", {}, {"C:\\w\\arduino-cli"}},
      {"C:\\w\\tool.exe", {}, {"C:\\w\\tool.exe"}},
      {"C:tool", {".exe"}, {"C:tool.exe"}},
  };
  for (const Case& c : cases) EXPECT_EQ(candidates(c.path, c.exts), c.candidates) << c.path;
  EXPECT_TRUE(hasSeparator("a:b"));
  EXPECT_TRUE(hasSeparator("a/b"));
  EXPECT_TRUE(hasSeparator("a\\b"));
  EXPECT_FALSE(hasSeparator("arduino-cli.exe"));
  EXPECT_FALSE(hasExtension("C:\\a.b\\c"));
  EXPECT_TRUE(hasExtension("c."));
}

TEST(PathDirectories, SplitOutsideQuotes) {
  EXPECT_EQ(pathDirectories(""), Strings{});
  EXPECT_EQ(pathDirectories("C:\\a;;C:\\b;"), (Strings{"C:\\a", "C:\\b"}));
  EXPECT_EQ(pathDirectories("\"C:\\x;y\";D:\\"), (Strings{"C:\\x;y", "D:\\"}));
}

// A file system and environment held in tables; names compare without regard to case, as
// they do on Windows.
struct FakeSystem {
  std::map<std::string, std::string> env;
  std::set<std::string> files;
  std::set<std::string> dirs;
  std::string cwd = "C:\\w";
  std::vector<std::string> probed;

  static std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  }
  std::string absolute(const std::string& name) const { return lower(base::path::windows::absFrom(cwd, name)); }

  LookupContext context() {
    LookupContext ctx;
    ctx.getEnv = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    ctx.probe = [this](const std::string& name) {
      probed.push_back(name);
      std::string a = absolute(name);
      if (files.count(a)) return ProbeResult{ProbeResult::Kind::file, ""};
      if (dirs.count(a)) return ProbeResult{ProbeResult::Kind::directory, ""};
      return ProbeResult{ProbeResult::Kind::missing, "The system cannot find the file specified."};
    };
    ctx.sameFile = [this](const std::string& a, const std::string& b) { return absolute(a) == absolute(b); };
    return ctx;
  }
};

std::string found(FakeSystem& sys, const std::string& app) {
  auto r = findProgram(app, sys.context());
  return r ? "found " + *r : r.error().text();
}

TEST(FindProgram, PathWithSeparator) {
  FakeSystem sys;
  sys.files = {"c:\\w\\arduino-cli.exe", "c:\\w\\arduino-cli", "c:\\both\\t.com", "c:\\both\\t.exe",
               "c:\\w\\tool.exe"};
  sys.dirs = {"c:\\w\\folder"};
  EXPECT_EQ(found(sys, "C:\\w\\arduino-cli"), "found C:\\w\\arduino-cli.exe");
  EXPECT_EQ(sys.probed, (Strings{"C:\\w\\arduino-cli.com", "C:\\w\\arduino-cli.exe"}));
  EXPECT_EQ(found(sys, "C:\\both\\t"), "found C:\\both\\t.com");
  EXPECT_EQ(found(sys, "C:\\w\\tool.exe"), "found C:\\w\\tool.exe");
  EXPECT_EQ(found(sys, "C:/w/tool.exe"), "found C:/w/tool.exe");
  EXPECT_EQ(found(sys, "C:\\missing\\arduino-cli"), "exec: \"C:\\\\missing\\\\arduino-cli\": file does not exist");
  EXPECT_EQ(found(sys, "C:\\w\\folder"), "exec: \"C:\\\\w\\\\folder\": file does not exist");

  sys.env["PATHEXT"] = "exe;.COM";  // capitals and a piece without its dot
  EXPECT_EQ(found(sys, "C:\\both\\t"), "found C:\\both\\t.exe");

  // The pieces "." and " " make candidates that end in "." and ". ": names of no file here, so
  // the extensionless file is not found through them.
  sys.env["PATHEXT"] = ".; ;.EXE";
  sys.probed.clear();
  EXPECT_EQ(found(sys, "C:\\w\\arduino-cli"), "found C:\\w\\arduino-cli.exe");
  EXPECT_EQ(sys.probed, (Strings{"C:\\w\\arduino-cli.", "C:\\w\\arduino-cli. ", "C:\\w\\arduino-cli.exe"}));

  sys.env["PATHEXT"] = ";";  // set, but no extension: the path alone
  EXPECT_EQ(found(sys, "C:\\w\\arduino-cli"), "found C:\\w\\arduino-cli");
  EXPECT_EQ(found(sys, "C:\\both\\t"),
            "exec: \"C:\\\\both\\\\t\": CreateFile C:\\both\\t: The system cannot find the file "
            "specified.");
  EXPECT_EQ(found(sys, "C:\\w\\folder"), "exec: \"C:\\\\w\\\\folder\": permission denied");
}

TEST(FindProgram, BareName) {
  const std::string notFound = "exec: \"arduino-cli\": executable file not found in %PATH%";
  const std::string refused = "exec: \"arduino-cli\": cannot run executable found relative to current directory";
  struct Case {
    const char* what;
    std::set<std::string> files;
    std::map<std::string, std::string> env;
    std::string result;
  } cases[] = {
      {"nowhere", {}, {{"PATH", "C:\\bin"}}, notFound},
      {"no PATH at all", {}, {}, notFound},
      {"in PATH", {"c:\\bin\\arduino-cli.exe"}, {{"PATH", "C:\\a;C:\\bin"}}, "found C:\\bin\\arduino-cli.exe"},
      {"first PATH directory wins",
       {"c:\\a\\arduino-cli.exe", "c:\\b\\arduino-cli.exe"},
       {{"PATH", "C:\\a;C:\\b"}},
       "found C:\\a\\arduino-cli.exe"},
      {"quoted PATH entry",
       {"c:\\x;y\\arduino-cli.exe"},
       {{"PATH", "\"C:\\x;y\""}},
       "found C:\\x;y\\arduino-cli.exe"},
      {"only in the working directory", {"c:\\w\\arduino-cli.exe"}, {{"PATH", "C:\\bin"}}, refused},
      {"working directory and PATH hold the same file",
       {"c:\\w\\arduino-cli.exe"},
       {{"PATH", "C:\\w"}},
       "found C:\\w\\arduino-cli.exe"},
      {"working directory and PATH differ",
       {"c:\\w\\arduino-cli.exe", "c:\\bin\\arduino-cli.exe"},
       {{"PATH", "C:\\bin"}},
       refused},
      {"working directory skipped by NoDefaultCurrentDirectoryInExePath",
       {"c:\\w\\arduino-cli.exe", "c:\\bin\\arduino-cli.exe"},
       {{"PATH", "C:\\bin"}, {"NoDefaultCurrentDirectoryInExePath", ""}},
       "found C:\\bin\\arduino-cli.exe"},
      {"skipped working directory, nothing else",
       {"c:\\w\\arduino-cli.exe"},
       {{"PATH", "C:\\bin"}, {"NoDefaultCurrentDirectoryInExePath", "0"}},
       notFound},
      {"relative PATH entry", {"c:\\w\\sub\\arduino-cli.exe"}, {{"PATH", "sub;C:\\bin"}}, refused},
      {"rooted PATH entry without a drive", {"c:\\tools\\arduino-cli.exe"}, {{"PATH", "\\tools"}}, refused},
      {".com before .exe in PATH",
       {"c:\\bin\\arduino-cli.com", "c:\\bin\\arduino-cli.exe"},
       {{"PATH", "C:\\bin"}},
       "found C:\\bin\\arduino-cli.com"},
  };
  for (const Case& c : cases) {
    FakeSystem sys;
    sys.files = c.files;
    sys.env = c.env;
    EXPECT_EQ(found(sys, "arduino-cli"), c.result) << c.what;
  }
}

TEST(EncodeWord, Rules) {
  struct Case {
    std::string word;
    std::string encoded;
  } cases[] = {
      {"", "\"\""},
      {"plain", "plain"},
      {"a b", "\"a b\""},
      {"a\tb", "\"a\tb\""},
      {"a\"b", "a\\\"b"},
      {"a\\\"b", "a\\\\\\\"b"},
      {"a\\b", "a\\b"},
      {"end\\", "end\\"},
      {"with blank\\", "\"with blank\\\\\""},
      {"C:\\Program Files\\x\\\\", "\"C:\\Program Files\\x\\\\\\\\\""},
      {"\n", "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(encodeWord(c.word), c.encoded) << c.word;
  EXPECT_EQ(commandLine("C:\\dir with blank\\arduino-cli", {"core", "", "install"}),
            "\"C:\\dir with blank\\arduino-cli\" core \"\" install");
  EXPECT_EQ(commandLine("C:\\w\\arduino-cli", {""}), "C:\\w\\arduino-cli \"\"");
}

TEST(EncodeWord, OutsideVectors) {
  const std::string file = MARIVOLTA_CORPUS_DIR "/cmdline_vectors.tsv";
  const auto lines = tsv::dataLines(file);
  MARIVOLTA_NEED(lines, "no " << file);
  int rows = 0;
  for (const std::string& line : *lines) {
    size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
    ASSERT_NE(t3, std::string::npos) << line;
    std::string argsJson = line.substr(t2 + 1, t3 - t2 - 1);
    std::string expected = line.substr(t3 + 1);
    size_t i = 0;
    auto words = standin::readJsonStringList(argsJson, i);
    ASSERT_TRUE(words.has_value()) << line;
    std::string encoded;
    for (const std::string& w : *words) encoded += (encoded.empty() ? "" : " ") + encodeWord(w);
    EXPECT_EQ(encoded, expected) << "row " << rows + 1 << ": " << argsJson;
    ++rows;
  }
  EXPECT_EQ(rows, 77);
}

TEST(WithSystemRoot, AddedOnlyWhenMissing) {
  EXPECT_EQ(withSystemRoot({"PATH=C:\\bin", "=C:=C:\\w"}, "C:\\Windows"),
            (Strings{"PATH=C:\\bin", "=C:=C:\\w", "SYSTEMROOT=C:\\Windows"}));
  EXPECT_EQ(withSystemRoot({"SystemRoot=D:\\Win"}, "C:\\Windows"), Strings{"SystemRoot=D:\\Win"});
  EXPECT_EQ(withSystemRoot({"SYSTEMROOTX=1"}, "C:\\W"), (Strings{"SYSTEMROOTX=1", "SYSTEMROOT=C:\\W"}));
}

}  // namespace

// What CreateProcessW is handed: the plain form wherever it fits the classic limit and names
// the same file, the extended form beyond (launch.h says why, with its sources). A current
// directory's plain form ends with a backslash, which also keeps a last element that is a device
// name the folder of that name.
TEST(StartForm, PlainWhereItFitsTheClassicLimit) {
  // A folder of `n` characters on drive C:, "C:\" and 'd's.
  auto folder = [](size_t n) { return "C:\\" + std::string(n - 3, 'd'); };
  const std::string tool = "\\arduino-cli.exe";  // 16 characters
  const std::string extended = "";               // stands for the extended form of `plain`
  struct Case {
    std::string plain;
    StartPath use;
    std::string form;
  } cases[] = {
      {"C:\\work\\arduino-cli.exe", StartPath::program, "C:\\work\\arduino-cli.exe"},
      {"\\\\host\\share\\work\\arduino-cli.exe", StartPath::program, "\\\\host\\share\\work\\arduino-cli.exe"},
      // Working folders of 239 to 245 characters: the tool's path is 255 to 261.
      {folder(239) + tool, StartPath::program, folder(239) + tool},
      {folder(240) + tool, StartPath::program, folder(240) + tool},
      {folder(243) + tool, StartPath::program, folder(243) + tool},  // 259 characters and the null: MAX_PATH
      {folder(244) + tool, StartPath::program, extended},
      {folder(245) + tool, StartPath::program, extended},
      // Letters outside ASCII count as UTF-16 units, not bytes: 259 units in 261 bytes.
      {"C:\\" + std::string(238, 'd') + "\xC3\xA4\xC3\xB6" + tool, StartPath::program,
       "C:\\" + std::string(238, 'd') + "\xC3\xA4\xC3\xB6" + tool},
      // A current directory counts with the backslash the system puts after it, and gets it.
      {"C:\\", StartPath::currentDirectory, "C:\\"},
      {"C:\\work", StartPath::currentDirectory, "C:\\work\\"},
      {"\\\\host\\share", StartPath::currentDirectory, "\\\\host\\share\\"},
      {folder(258), StartPath::currentDirectory, folder(258) + "\\"},
      {folder(259), StartPath::currentDirectory, extended},
      {folder(245), StartPath::currentDirectory, folder(245) + "\\"},
      // Names that a plain path would not name: an element ending in a dot or a blank, a program
      // whose last element is a device.
      {"C:\\work.\\arduino-cli.exe", StartPath::program, extended},
      {"C:\\work \\arduino-cli.exe", StartPath::program, extended},
      {"C:\\work.", StartPath::currentDirectory, extended},
      {"C:\\work \\x", StartPath::currentDirectory, extended},
      {"C:\\work\\CON", StartPath::program, extended},
      {"C:\\work\\aux.exe", StartPath::program, extended},
      {"C:\\work\\com1", StartPath::program, extended},
      // A folder whose last element is a device name: with the backslash at its end the path has
      // no file name, so no device (SetCurrentDirectory, CreateProcessW's lpCurrentDirectory).
      {"C:\\work\\aux", StartPath::currentDirectory, "C:\\work\\aux\\"},
      {"C:\\work\\COM1", StartPath::currentDirectory, "C:\\work\\COM1\\"},
      {"C:\\work\\con.txt", StartPath::currentDirectory, "C:\\work\\con.txt\\"},
      {"C:\\work\\nul.d", StartPath::currentDirectory, "C:\\work\\nul.d\\"},
      {"C:\\work\\LPT9.log", StartPath::currentDirectory, "C:\\work\\LPT9.log\\"},
      {"C:\\con\\work", StartPath::currentDirectory, "C:\\con\\work\\"},
      {"C:\\work\\console", StartPath::program, "C:\\work\\console"},
      {"C:\\work\\com10", StartPath::program, "C:\\work\\com10"},
  };
  for (const Case& c : cases) {
    const std::string extendedForm =
        c.plain.rfind("\\\\", 0) == 0 ? "\\\\?\\UNC\\" + c.plain.substr(2) : "\\\\?\\" + c.plain;
    EXPECT_EQ(startForm(extendedForm, c.use), c.form.empty() ? extendedForm : c.form)
        << c.plain.size() << " bytes: " << c.plain;
  }
  // A path that is not in the extended form is handed over as it is.
  EXPECT_EQ(startForm("C:\\work\\arduino-cli.exe", StartPath::program), "C:\\work\\arduino-cli.exe");
}
