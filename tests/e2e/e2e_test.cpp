// The whole installer as a process, in an empty folder, against the local mirror: standard
// output, standard error and the exit status compared byte for byte, and the folder afterwards.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/expected_transcript.h"
#include "support/scratch_dir.h"
#include "support/shell_signals.h"
#include "support/stand_in_log.h"
#include "support/tool_archive.h"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

const std::string kE2eDir = E2E_DIR;
const std::string kMirror = kE2eDir + "/mirror";

std::string readFile(const std::string& p, off_t from = 0) {
  std::ifstream in(p, std::ios::binary);
  in.seekg(from);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& p, const std::string& data) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}

std::map<std::string, std::string> readDigests() {
  std::map<std::string, std::string> d;
  std::istringstream in(readFile(kMirror + "/digests.txt"));
  std::string name, hex;
  while (in >> name >> hex) d[name] = hex;
  return d;
}

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
};

struct RunOptions {
  std::vector<std::string> args;
  std::vector<std::string> env;  // NAME=value added to the test's environment
  bool closeStdin = false;
  bool closeStdout = false;
  bool closeStderr = false;
  // Standard output is a pipe whose reader takes the first line and then closes its end; `out`
  // is that line.
  bool stdoutReaderGoesAfterOneLine = false;
  // Standard error is a pipe whose reader has gone before the installer starts.
  bool stderrReaderGone = false;
  // Standard output is a file that already holds this many bytes (a hole), opened for
  // appending: with a file-size limit of that many bytes, no console line fits. `out` is what
  // was added.
  off_t stdoutAlreadyHolds = 0;
  // Standard output is a pipe of one page left non-blocking, as a parent may leave it, whose
  // reader is slower than the installer: it takes one byte at a time. `out` is all it read.
  bool stdoutNonBlockingSlowReader = false;
  // Options of harsh_parent, which then starts the installer.
  std::vector<std::string> parent;
};

RunOptions withEnv(std::string nameValue) {
  RunOptions o;
  o.env.push_back(std::move(nameValue));
  return o;
}

// The mirror on the port the installer variants were built with, serving a private copy of the
// mirror's files that a test may change first.
class Mirror {
 public:
  explicit Mirror(const std::string& root) : root_(root) {
    stdfs::copy(kMirror + "/content", root_, stdfs::copy_options::recursive);
  }
  ~Mirror() { stop(); }

  std::string file(const std::string& rel) const { return root_ + "/" + rel; }

  void start() {
    int fds[2], in[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    // Its own process group, so that stopping it reaches the server behind any launcher.
    shell_signals::SpawnAttributes attr(POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(attr.get(), 0);
    std::string port = std::to_string(E2E_MIRROR_PORT);
    std::string script = std::string(MARIVOLTA_SOURCE_DIR) + "/scripts/mirror.py";
    std::string tls = kMirror + "/tls";
    std::vector<std::string> words = {"python3", script, "serve",  "--root", root_,
                                      "--tls",   tls,    "--port", port,     "--stop-on-eof"};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&pid_, "python3", &fa, attr.get(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    close(in[0]);
    stdinWriter_ = in[1];
    ASSERT_EQ(rc, 0);
    // Ready once it says so: it prints the line after the socket is listening.
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(fds[0]);
    ASSERT_EQ(line, "READY " + port) << "the mirror did not start (port taken?)";
  }

  void stop() {
    if (stdinWriter_ >= 0) close(stdinWriter_);
    stdinWriter_ = -1;
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  std::string root_;
  pid_t pid_ = -1;
  int stdinWriter_ = -1;
};

class InstallerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    umask(022);  // the modes below are those of a usual login
    top_ = scratch::makeDir("mv-e2e-").string();
    ASSERT_FALSE(top_.empty());
    work_ = top_ + "/work";
    stdfs::create_directory(work_);
    mirror_ = std::make_unique<Mirror>(top_ + "/mirror");
  }
  void TearDown() override {
    mirror_.reset();
    // Read-only leftovers do not stop root, and the tests run as root in CI; be thorough anyway.
    std::error_code ec;
    for (auto& e : stdfs::recursive_directory_iterator(top_, ec))
      stdfs::permissions(e.path(), stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    stdfs::remove_all(top_, ec);
  }

  RunResult run(const std::string& variant = "normal", RunOptions opt = {}) {
    RunResult r;
    std::string outPath = top_ + "/stdout", errPath = top_ + "/stderr";
    std::string exe = kE2eDir + "/marivolta-setup-mirror-" + variant;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (opt.closeStdin) {
      posix_spawn_file_actions_addclose(&fa, 0);
    } else {
      posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    }
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    if (opt.stdoutReaderGoesAfterOneLine || opt.stdoutNonBlockingSlowReader) {
      EXPECT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
      if (opt.stdoutNonBlockingSlowReader) {
        EXPECT_GT(fcntl(outPipe[1], F_SETPIPE_SZ, 4096), 0);
        EXPECT_EQ(fcntl(outPipe[1], F_SETFL, fcntl(outPipe[1], F_GETFL) | O_NONBLOCK), 0);
      }
      posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    } else if (opt.stdoutAlreadyHolds > 0) {
      int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      EXPECT_EQ(ftruncate(fd, opt.stdoutAlreadyHolds), 0);
      close(fd);
      posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_APPEND, 0);
    } else if (opt.closeStdout) {
      posix_spawn_file_actions_addclose(&fa, 1);
    } else {
      posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (opt.stderrReaderGone) {
      EXPECT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
      close(errPipe[0]);
      posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    } else if (opt.closeStderr) {
      posix_spawn_file_actions_addclose(&fa, 2);
    } else {
      posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addchdir_np(&fa, work_.c_str());

    // The test's environment with ours put in place of any variable of the same name.
    std::vector<std::string> added = opt.env;
    added.push_back("SSL_CERT_FILE=" + kMirror + "/tls/ca.pem");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view entry(*e);
      std::string_view name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (auto& a : added) replaced |= a.compare(0, name.size() + 1, std::string(name) + "=") == 0;
      if (!replaced) env.emplace_back(entry);
    }
    env.insert(env.end(), added.begin(), added.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words;
    if (!opt.parent.empty()) {
      words.push_back(E2E_HARSH_PARENT);
      words.insert(words.end(), opt.parent.begin(), opt.parent.end());
    }
    words.push_back(exe);
    words.insert(words.end(), opt.args.begin(), opt.args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // Started as a shell starts a program: whatever the test process inherited itself, every
    // signal at its default and none blocked.
    shell_signals::SpawnAttributes attr;
    pid_t pid;
    int rc = posix_spawn(&pid, words[0].c_str(), &fa, attr.get(), argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    for (int fd : {outPipe[1], errPipe[1]})
      if (fd >= 0) close(fd);
    EXPECT_EQ(rc, 0) << words[0];
    if (rc != 0) {
      if (outPipe[0] >= 0) close(outPipe[0]);
      return r;
    }
    if (opt.stdoutReaderGoesAfterOneLine) {
      char c;
      while (read(outPipe[0], &c, 1) == 1 && c != '\n') r.out.push_back(c);
      r.out.push_back('\n');
      close(outPipe[0]);
    }
    if (opt.stdoutNonBlockingSlowReader) {
      char c;
      while (read(outPipe[0], &c, 1) == 1) r.out.push_back(c);
      close(outPipe[0]);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    if (!opt.stdoutReaderGoesAfterOneLine && !opt.stdoutNonBlockingSlowReader)
      r.out = opt.closeStdout ? "" : readFile(outPath, opt.stdoutAlreadyHolds);
    r.err = opt.closeStderr || opt.stderrReaderGone ? "" : readFile(errPath);
    return r;
  }

  // Every entry below the working folder: "path/" for a directory, "path mode size" for a file.
  std::vector<std::string> tree() const {
    std::vector<std::string> t;
    for (auto& e : stdfs::recursive_directory_iterator(work_)) {
      std::string rel = stdfs::relative(e.path(), work_).string();
      if (e.is_directory()) {
        t.push_back(rel + "/");
      } else {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(e.status().permissions()) & 0777);
        t.push_back(rel + " " + mode + " " + std::to_string(e.file_size()));
      }
    }
    std::sort(t.begin(), t.end());
    return t;
  }

  // The fatal line: local date and time, a blank, the error's text, and a line feed unless the
  // text ends with one.
  static void expectFatal(const std::string& err, const std::string& text) {
    const size_t stamp = std::string_view("2024/05/17 12:00:00 ").size();
    ASSERT_TRUE(err.size() >= stamp &&
                std::regex_match(err.substr(0, stamp), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )")))
        << "standard error: " << err;
    EXPECT_EQ(err.substr(stamp), text.ends_with('\n') ? text : text + "\n");
  }

  std::string toolPath() const { return work_ + "/arduino-cli"; }

  std::string top_, work_;
  std::unique_ptr<Mirror> mirror_;
};

std::vector<std::string> installedTree(const std::string& toolSize) {
  std::vector<std::string> t = {
      "arduino-cli 0755 " + toolSize,
      "arduino-cli.yaml 0644 " + std::to_string(readFile(kMirror + "/content/arduino-cli.yaml").size()),
      "libraries/",
      "libraries/Adafruit_NeoPixel/",
      "libraries/Adafruit_NeoPixel/Adafruit_NeoPixel.h 0644 260",
      "libraries/Servo/",
      "libraries/Servo/examples/",
      "libraries/Servo/examples/Sweep/",
      "libraries/Servo/examples/Sweep/Sweep.ino 0644 31",
      "libraries/Servo/library.properties 0644 25",
      "libraries/Servo/src/",
      "libraries/Servo/src/Servo.h 0644 29",
      "marivolta/",
      "marivolta/README.txt 0644 46",
      "marivolta/marivolta.exe 0755 15928",
      "marivolta/web/",
      "marivolta/web/assets/",
      "marivolta/web/assets/app.js 0644 1300",
      "marivolta/web/index.html 0644 40",
      "pico/",
      "pico/boards/",
      "pico/boards/rp2040/",
      "pico/boards/rp2040/pins.txt 0644 16",
      "pico/libraries/",
      "pico/libraries/PicoLED/",
      "pico/libraries/PicoLED/library.properties 0644 27",
      "pico/libraries/PicoLED/src/",
      "pico/libraries/PicoLED/src/PicoLED.h 0644 35",
  };
  std::sort(t.begin(), t.end());
  return t;
}

const std::string kHead = expected::completeRun().head;
const std::string kStageOk = expected::completeRun().stage;
const std::string kTail = expected::completeRun().tail;
// What a run shows when it stops while unpacking the product archive.
const std::string kUntilProductUnzip = kHead + kStageOk +
                                       "Downloading marivolta companion app...\n"
                                       "Unzipping the marivolta companion app...\n";

TEST_F(InstallerRun, CompleteRunFillsTheFolderAndRemovesTheArchives) {
  mirror_->start();
  std::string log = top_ + "/tool.log";
  RunResult r = run("normal", withEnv("STANDIN_LOG=" + log));
  EXPECT_EQ(r.out, std::string(kHead) + kStageOk + kTail);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  std::string size = std::to_string(stdfs::file_size(toolPath()));
  EXPECT_EQ(tree(), installedTree(size));

  // Eight runs, each with exactly the command's words, in the installer's working folder.
  const std::vector<std::string> words[] = {
      {"config", "init"},
      {"core", "update-index", "--config-file", "arduino-cli.yaml"},
      {"core", "install", "esp32:esp32", "--config-file", "arduino-cli.yaml"},
      {"core", "install", "arduino:avr", "--config-file", "arduino-cli.yaml"},
      {"core", "install", "arduino:mbed_rp2040", "--config-file", "arduino-cli.yaml"},
      {"core", "install", "CH55xDuino:mcs51", "--config-file", "arduino-cli.yaml"},
      {"core", "install", "WCH:ch32v", "--config-file", "arduino-cli.yaml"},
      {"board", "list"},
  };
  std::string expectedLog;
  for (const auto& w : words) expectedLog += standin::logRecord(w, work_);
  EXPECT_EQ(readFile(log), expectedLog);
}

TEST_F(InstallerRun, ToolArchiveWithAnotherDigestStopsBeforeUnpacking) {
  stdfs::copy_file(kMirror + "/variants/tool-other.zip", mirror_->file(kToolUrlPath),
                   stdfs::copy_options::overwrite_existing);
  mirror_->start();
  RunResult r = run();
  EXPECT_EQ(r.out, "Downloading arduino command line interface...\n");
  EXPECT_EQ(r.status, 1);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.err, m, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ([^\n]*)\n)")))
      << r.err;
  auto digests = readDigests();
  EXPECT_THAT(m[1].str(), ::testing::HasSubstr(kToolArchive));
  EXPECT_THAT(m[1].str(), ::testing::HasSubstr(digests["normal"]));
  EXPECT_THAT(m[1].str(), ::testing::HasSubstr(digests["other"]));
  // The archive stays whole; nothing of it is unpacked.
  std::string size = std::to_string(stdfs::file_size(kMirror + "/variants/tool-other.zip"));
  EXPECT_EQ(tree(), std::vector<std::string>{kToolArchive + " 0644 " + size});
}

// The stamp a correct installer writes at `t` in a zone `offset` seconds east of UTC, formed by
// arithmetic on UTC rather than by the C library's zone rules.
std::string stampAt(std::time_t t, long offset) {
  const std::time_t shifted = t + offset;
  std::tm u{};
  gmtime_r(&shifted, &u);
  char s[64];
  std::snprintf(s, sizeof s, "%04d/%02d/%02d %02d:%02d:%02d", u.tm_year + 1900, u.tm_mon + 1, u.tm_mday, u.tm_hour,
                u.tm_min, u.tm_sec);
  return s;
}

// The fatal line carries the local date and time of its moment, in zones far from UTC on either
// side and in one a quarter of an hour off the hour (none of them has summer time); the clock
// may tick while the installer runs.
TEST_F(InstallerRun, FatalLineStampIsTheLocalClock) {
  stdfs::copy_file(kMirror + "/variants/tool-other.zip", mirror_->file(kToolUrlPath),
                   stdfs::copy_options::overwrite_existing);
  mirror_->start();
  const struct {
    const char* tz;
    long offset;
  } zones[] = {
      {"Pacific/Kiritimati", 14 * 3600},
      {"Pacific/Pago_Pago", -11 * 3600},
      {"Asia/Kathmandu", 5 * 3600 + 45 * 60},
  };
  for (const auto& zone : zones) {
    ASSERT_TRUE(stdfs::exists(std::string("/usr/share/zoneinfo/") + zone.tz)) << "tzdata has no " << zone.tz;
    const std::time_t before = std::time(nullptr);
    RunResult r = run("normal", withEnv(std::string("TZ=") + zone.tz));
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(r.status, 1) << zone.tz;
    std::vector<std::string> clock;
    for (std::time_t t = before; t <= after; ++t) clock.push_back(stampAt(t, zone.offset) + " ");
    const std::string stamp = r.err.substr(0, clock.front().size());
    EXPECT_THAT(clock, ::testing::Contains(stamp)) << zone.tz << ", standard error: " << r.err;
  }
}

// A 404 at each download: the output up to that download's message, the fatal line, and the
// folder as the earlier steps left it with the failed download's file present and empty.
TEST_F(InstallerRun, NotFoundAtEachDownloadStopsThere) {
  struct Case {
    std::string urlPath;
    std::string file;
    size_t messagesBefore;  // lines of standard output up to and including the failed message
  };
  const std::string stageAndTail = std::string(kStageOk);
  const Case cases[] = {
      {kToolUrlPath, kToolArchive, 1},
      {"arduino-cli.yaml", "arduino-cli.yaml", 3},
      {"marivolta.zip", "marivolta.zip", 3 + 22 + 1},
      {"Sketch.zip", "Sketch.zip", 3 + 22 + 3},
      {"pico.zip", "pico.zip", 3 + 22 + 5},
  };
  std::string full = std::string(kHead) + kStageOk + kTail;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TearDown();
    SetUp();
    stdfs::remove(mirror_->file(c.urlPath));
    mirror_->start();
    RunResult r = run();
    size_t end = 0;
    for (size_t i = 0; i < c.messagesBefore; ++i) end = full.find('\n', end) + 1;
    EXPECT_EQ(r.out, full.substr(0, end));
    EXPECT_EQ(r.status, 1);
    expectFatal(r.err, "bad status: 404 Not Found");
    ASSERT_TRUE(stdfs::exists(work_ + "/" + c.file));
    EXPECT_EQ(stdfs::file_size(work_ + "/" + c.file), 0u);
  }
}

TEST_F(InstallerRun, HostileProductArchiveStopsAtTheEscapingEntry) {
  struct Case {
    const char* variant;
    std::string escaped;  // the name the bad entry would have landed under, beside the folder
    std::string shown;    // that name as the fatal line shows it
  } cases[] = {
      {"hostile.zip", "escaped.txt", "escaped.txt"},
      // Controls of the name reach the terminal escaped: no line break of its own, no screen
      // cleared, no forged closing line.
      {"hostile-lf.zip", "escaped.txt\n", "escaped.txt\\n"},
      {"hostile-esc.zip",
       "\x1b[2J\x1b[H\x1b[32mThe installation completed successfully.\x1b[0m\xc2\x9b"
       "2J",
       "\\x1b[2J\\x1b[H\\x1b[32mThe installation completed successfully.\\x1b[0m\\u009b2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    TearDown();
    SetUp();
    stdfs::copy_file(kMirror + "/variants/" + c.variant, mirror_->file("marivolta.zip"),
                     stdfs::copy_options::overwrite_existing);
    mirror_->start();
    RunResult r = run();
    EXPECT_EQ(r.out, kUntilProductUnzip);
    EXPECT_EQ(r.status, 1);
    expectFatal(r.err, "invalid file path: " + top_ + "/" + c.shown);
    EXPECT_FALSE(stdfs::exists(top_ + "/" + c.escaped));
    EXPECT_TRUE(stdfs::exists(work_ + "/marivolta.zip"));
    EXPECT_TRUE(stdfs::exists(work_ + "/marivolta/ok.txt"));
    EXPECT_FALSE(stdfs::exists(work_ + "/marivolta/after.txt"));
  }
}

// Step 8 unpacks marivolta.zip into the folder that holds it: an entry of that name stops the
// run with a text that says why, and the archive keeps every byte.
TEST_F(InstallerRun, ProductArchiveThatHoldsItsOwnNameStaysIntact) {
  const std::string variant = kMirror + "/variants/self.zip";
  stdfs::copy_file(variant, mirror_->file("marivolta.zip"), stdfs::copy_options::overwrite_existing);
  mirror_->start();
  RunResult r = run();
  EXPECT_EQ(r.out, kUntilProductUnzip);
  EXPECT_EQ(r.status, 1);
  expectFatal(r.err, "open " + work_ + "/marivolta.zip: the entry would overwrite the archive being unpacked");
  EXPECT_TRUE(readFile(work_ + "/marivolta.zip") == readFile(variant)) << "the archive was changed";
  EXPECT_TRUE(stdfs::exists(work_ + "/marivolta/ok.txt"));
  EXPECT_FALSE(stdfs::exists(work_ + "/marivolta/after.txt"));
}

TEST_F(InstallerRun, ToolArchiveWithoutLicenceStopsAtItsRemoval) {
  stdfs::copy_file(kMirror + "/variants/tool-nolicense.zip", mirror_->file(kToolUrlPath),
                   stdfs::copy_options::overwrite_existing);
  mirror_->start();
  RunResult r = run("nolicense");
  EXPECT_EQ(r.out,
            "Downloading arduino command line interface...\n"
            "Installing the arduino command line interface...\n");
  EXPECT_EQ(r.status, 1);
  expectFatal(r.err, "remove LICENSE.txt: No such file or directory");
  EXPECT_TRUE(stdfs::exists(work_ + "/" + kToolArchive));
  EXPECT_TRUE(stdfs::exists(toolPath()));
}

// An archive whose removal fails, each in its turn (tests/support/remove_refusal_shim.c makes
// it fail): the fatal stop right after its unpack, with the archive and what it unpacked left
// behind.
TEST_F(InstallerRun, FailedRemovalOfEachArchiveStopsThere) {
  struct Case {
    std::string file;
    size_t messagesBefore;  // lines of standard output up to and including the unpack's message
    std::string unpacked;   // a file its unpack wrote
  } cases[] = {
      {kToolArchive, 2, "arduino-cli"},
      {"marivolta.zip", 3 + 22 + 2, "marivolta/README.txt"},
      {"Sketch.zip", 3 + 22 + 4, "libraries/Servo/src/Servo.h"},
      {"pico.zip", 3 + 22 + 6, "pico/boards/rp2040/pins.txt"},
  };
  const std::string full = std::string(kHead) + kStageOk + kTail;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TearDown();
    SetUp();
    mirror_->start();
    RunOptions opt = withEnv("LD_PRELOAD=" E2E_REMOVE_REFUSAL_SHIM);
    opt.env.push_back("MV_REFUSE_REMOVE=" + c.file);
#if defined(__SANITIZE_ADDRESS__)
    // The shim comes before the sanitizer's runtime in the list of loaded libraries.
    const char* asan = std::getenv("ASAN_OPTIONS");
    opt.env.push_back(std::string("ASAN_OPTIONS=verify_asan_link_order=0") +
                      (asan ? std::string(":") + asan : ""));
#endif
    RunResult r = run("normal", opt);
    size_t end = 0;
    for (size_t i = 0; i < c.messagesBefore; ++i) end = full.find('\n', end) + 1;
    EXPECT_EQ(r.out, full.substr(0, end));
    EXPECT_EQ(r.status, 1);
    expectFatal(r.err, "remove " + c.file + ": Permission denied");
    EXPECT_TRUE(stdfs::exists(work_ + "/" + c.file));
    EXPECT_TRUE(stdfs::exists(work_ + "/" + c.unpacked));
  }
}

TEST_F(InstallerRun, LeftoversOfAnEarlierRunAreReplacedAndRemoved) {
  writeFile(work_ + "/LICENSE.txt", "a licence that was here before\n");
  writeFile(work_ + "/marivolta.zip", "a stale download of an earlier stopped run");
  mirror_->start();
  RunResult r = run();
  EXPECT_EQ(r.out, std::string(kHead) + kStageOk + kTail);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree(), installedTree(std::to_string(stdfs::file_size(toolPath()))));
}

TEST_F(InstallerRun, RepeatedRunInTheSameFolderGivesTheSameResult) {
  mirror_->start();
  RunResult first = run();
  auto firstTree = tree();
  RunResult second = run();
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(tree(), firstTree);
}

TEST_F(InstallerRun, ArgumentsAreIgnored) {
  mirror_->start();
  RunOptions opt;
  opt.args = {"--help", "-v", "C:\\elsewhere", ""};
  RunResult r = run("normal", opt);
  EXPECT_EQ(r.out, std::string(kHead) + kStageOk + kTail);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(InstallerRun, ClosedStandardOutputLosesOnlyTheLines) {
  mirror_->start();
  RunOptions opt;
  opt.closeStdout = true;
  RunResult r = run("normal", opt);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree(), installedTree(std::to_string(stdfs::file_size(toolPath()))));
  // No console line may land in a file the installer opened in the stream's place.
  for (auto& e : stdfs::recursive_directory_iterator(work_)) {
    if (e.is_regular_file()) {
      EXPECT_THAT(readFile(e.path()), ::testing::Not(::testing::HasSubstr("Downloading"))) << e.path();
    }
  }
}

// With standard error closed, the first file the installer opens must not take its place:
// the fatal line is lost, never written into the download.
TEST_F(InstallerRun, ClosedStandardErrorKeepsTheFatalLineOutOfFiles) {
  stdfs::remove(mirror_->file(kToolUrlPath));
  mirror_->start();
  RunOptions opt;
  opt.closeStderr = true;
  RunResult r = run("normal", opt);
  EXPECT_EQ(r.out, "Downloading arduino command line interface...\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(tree(), std::vector<std::string>{kToolArchive + " 0644 0"});
}

// A standard stream that the installer finds closed is held by the null device for the whole
// run, so that no file, socket or pipe the installer opens takes its number: the tool, run in
// the middle of the installation, reports where the installer's descriptors point.
TEST_F(InstallerRun, AClosedStandardStreamIsHeldByTheNullDevice) {
  mirror_->start();
  const std::string plan = top_ + "/plan", seen = top_ + "/parent-streams";
  writeFile(plan, "* => parentstreams=" + seen + " echo\n");
  struct Case {
    int fd;
    bool RunOptions::*close;
  };
  for (const Case& c :
       {Case{0, &RunOptions::closeStdin}, Case{1, &RunOptions::closeStdout}, Case{2, &RunOptions::closeStderr}}) {
    SCOPED_TRACE("descriptor " + std::to_string(c.fd) + " closed");
    stdfs::remove_all(work_);
    stdfs::create_directory(work_);
    stdfs::remove(seen);
    RunOptions opt = withEnv("STANDIN_PLAN=" + plan);
    opt.*c.close = true;
    RunResult r = run("normal", opt);
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(readFile(seen));
    int runs = 0;
    for (std::string line; std::getline(lines, line); ++runs) {
      std::istringstream words(line);
      std::vector<std::string> fds{std::istream_iterator<std::string>(words), {}};
      ASSERT_EQ(fds.size(), 3u) << line;
      EXPECT_EQ(fds[c.fd], std::to_string(c.fd) + ":/dev/null") << line;
    }
    EXPECT_EQ(runs, 8);
  }
}

// The set-up stage inside the whole run: failed commands are reported and the run goes on.
TEST_F(InstallerRun, FailedToolCommandsAreReportedAndTheRunGoesOn) {
  mirror_->start();
  std::string plan = top_ + "/plan";

  writeFile(plan, "* => exit=3\n");
  RunResult all = run("normal", withEnv("STANDIN_PLAN=" + plan));
  EXPECT_EQ(all.out, expected::toolFails(toolPath(), "3").whole());
  EXPECT_EQ(all.status, 0);

  // Only the last command fails, after writing a line: the report carries that line.
  writeFile(plan, "board list => out=\"no boards\\n\" exit=1\n* => echo\n");
  RunResult last = run("normal", withEnv("STANDIN_PLAN=" + plan));
  std::string okStage(kStageOk);
  okStage.erase(okStage.find("board list\n\n"));
  EXPECT_EQ(last.out, std::string(kHead) + okStage + "Error: " + toolPath() +
                          " board list     \nexit status 1\n"
                          "Output:  no boards\n\n\n\n" +
                          kTail);
  EXPECT_EQ(last.status, 0);
}

TEST_F(InstallerRun, WorkingFolderWithABlankInItsPath) {
  work_ = top_ + "/my work";
  stdfs::create_directory(work_);
  mirror_->start();
  RunResult r = run();
  EXPECT_EQ(r.out, std::string(kHead) + kStageOk + kTail);
  EXPECT_EQ(r.status, 0);
}

// `marivolta-setup | head -n 1`: every line after the first meets a pipe whose reader has gone.
// The lines are lost; the installation is not.
TEST_F(InstallerRun, StandardOutputReaderGoneAfterTheFirstLine) {
  mirror_->start();
  RunOptions opt;
  opt.stdoutReaderGoesAfterOneLine = true;
  RunResult r = run("normal", opt);
  EXPECT_EQ(r.out, "Downloading arduino command line interface...\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree(), installedTree(std::to_string(stdfs::file_size(toolPath()))));
}

TEST_F(InstallerRun, FatalStopIntoAStandardErrorPipeWithoutReaderExitsWithOne) {
  stdfs::remove(mirror_->file(kToolUrlPath));
  mirror_->start();
  RunOptions opt;
  opt.stderrReaderGone = true;
  RunResult r = run("normal", opt);
  EXPECT_EQ(r.out, "Downloading arduino command line interface...\n");
  EXPECT_EQ(r.status, 1);
}

// An ignored SIGCHLD survives exec; the tool's runs must still be waited for and succeed.
TEST_F(InstallerRun, ParentThatIgnoresSigchldChangesNothing) {
  mirror_->start();
  RunOptions opt;
  opt.parent = {"--ignore-sigchld"};
  RunResult r = run("normal", opt);
  EXPECT_EQ(r.out, std::string(kHead) + kStageOk + kTail);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A tool writes more than the installer may hold: 600 MB under a 450 MiB address space. That run
// fails with the report (the output collected until memory ran out in its third line), and the
// installation goes on to its end.
TEST_F(InstallerRun, ToolOutputTooLargeForMemoryIsAFailedRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit allows";
#endif
  mirror_->start();
  std::string plan = top_ + "/plan";
  writeFile(plan, "board list => outbytes=600000000\n* => echo\n");
  RunOptions opt = withEnv("STANDIN_PLAN=" + plan);
  opt.parent = {"--address-space", std::to_string(450u << 20)};
  RunResult r = run("normal", opt);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree(), installedTree(std::to_string(stdfs::file_size(toolPath()))));

  std::string okStage(kStageOk);
  okStage.erase(okStage.find("board list\n\n"));
  const std::string head = std::string(kHead) + okStage + "Error: " + toolPath() +
                           " board list     \nread: Cannot allocate memory\nOutput:  ";
  const std::string tail = std::string("\n\n\n") + kTail;
  ASSERT_GT(r.out.size(), head.size() + tail.size());
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  // What was collected is the start of the tool's output.
  const std::string_view collected =
      std::string_view(r.out).substr(head.size(), r.out.size() - head.size() - tail.size());
  EXPECT_GT(collected.size(), 0u);
  EXPECT_LT(collected.size(), 600000000u);
  static const char pattern[] = "0123456789abcdefghijklmnopqrstuvwxyz\n";
  size_t differs = collected.size();
  for (size_t i = 0; i < collected.size() && differs == collected.size(); ++i)
    if (collected[i] != pattern[i % (sizeof pattern - 1)]) differs = i;
  EXPECT_EQ(differs, collected.size()) << "the collected output differs from the tool's there";
}

// The same limit with 300 MB of output: doubling the buffer from 256 MiB is refused, but the
// output fits, and the run succeeds with all of it.
TEST_F(InstallerRun, ToolOutputThatFitsInMemoryIsHeldWholeWhenDoublingIsRefused) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit allows";
#endif
  mirror_->start();
  std::string plan = top_ + "/plan";
  const size_t size = 300000000;
  writeFile(plan, "board list => outbytes=" + std::to_string(size) + "\n* => echo\n");
  RunOptions opt = withEnv("STANDIN_PLAN=" + plan);
  opt.parent = {"--address-space", std::to_string(450u << 20)};
  RunResult r = run("normal", opt);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  std::string okStage(kStageOk);
  okStage.erase(okStage.find("board list\n\n"));
  const std::string head = std::string(kHead) + okStage;
  const std::string tail = std::string("\n") + kTail;
  ASSERT_EQ(r.out.size(), head.size() + size + tail.size()) << r.out.substr(0, head.size() + 200);
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

// `ulimit -f`: a write past the limit is a failed write, never the end of the installer by
// SIGXFSZ. A download over the limit is the fatal stop with the write's error; console lines
// that no longer fit are dropped and the installation goes on.
TEST_F(InstallerRun, FileSizeLimitMakesWritesFailNotTheInstaller) {
  mirror_->start();
  RunOptions small;
  small.parent = {"--file-size", "4096"};
  RunResult r = run("normal", small);
  EXPECT_EQ(r.out, "Downloading arduino command line interface...\n");
  EXPECT_EQ(r.status, 1);
  expectFatal(r.err, "write " + kToolArchive + ": File too large");

  stdfs::remove_all(work_);
  stdfs::create_directory(work_);
  const off_t limit = 16 << 20;
  RunOptions full;
  full.parent = {"--file-size", std::to_string(limit)};
  full.stdoutAlreadyHolds = limit;
  r = run("normal", full);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree(), installedTree(std::to_string(stdfs::file_size(toolPath()))));
}

// `ulimit -s 64`: a stack of 64 KiB holds every frame of the installation, the tool's runs
// included; buffers of some size live with their owners, not on the stack.
TEST_F(InstallerRun, SmallStackLimitIsEnough) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's frames are several times the size of the plain ones";
#endif
  mirror_->start();
  RunOptions opt;
  opt.parent = {"--stack", std::to_string(64 << 10)};
  RunResult r = run("normal", opt);
  EXPECT_EQ(r.out, std::string(kHead) + kStageOk + kTail);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A parent that leaves O_NONBLOCK on a pipe as standard output, with a reader slower than the
// installer: every line arrives whole, a large tool output included.
TEST_F(InstallerRun, NonBlockingStandardOutputLosesNothing) {
  mirror_->start();
  std::string plan = top_ + "/plan";
  const size_t size = 200000;
  writeFile(plan, "board list => outbytes=" + std::to_string(size) + "\n* => echo\n");
  RunOptions opt = withEnv("STANDIN_PLAN=" + plan);
  opt.stdoutNonBlockingSlowReader = true;
  RunResult r = run("normal", opt);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  std::string okStage(kStageOk);
  okStage.erase(okStage.find("board list\n\n"));
  std::string output(size, '\0');
  static const char pattern[] = "0123456789abcdefghijklmnopqrstuvwxyz\n";
  for (size_t i = 0; i < size; ++i) output[i] = pattern[i % (sizeof pattern - 1)];
  EXPECT_EQ(r.out, std::string(kHead) + okStage + output + "\n" + kTail);
}

// Memory that runs out in a file stage, wherever it is asked for: the stage's failure and the
// fatal stop, never an abort. Here every request of 256 KiB or more is refused, which first
// meets the unpacking of the tool archive.
TEST_F(InstallerRun, MemoryThatRunsOutInAFileStageIsTheFatalStop) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator cannot be replaced by a preloaded one";
#endif
  mirror_->start();
  RunOptions opt;
  opt.env = {std::string("LD_PRELOAD=") + E2E_FAILING_MALLOC_SHIM,
             "MARIVOLTA_TEST_FAIL_ALLOC_MIN=" + std::to_string(256 << 10)};
  RunResult r = run("normal", opt);
  EXPECT_EQ(r.out,
            "Downloading arduino command line interface...\n"
            "Installing the arduino command line interface...\n");
  EXPECT_EQ(r.status, 1);
  expectFatal(r.err, "Cannot allocate memory");
}

}  // namespace
