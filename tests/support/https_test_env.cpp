// POSIX only: the processes and files of the download tests.
#include "support/https_test_env.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/scratch_dir.h"
#include "support/shell_signals.h"

namespace testenv {
namespace {

// Throws with the message followed by strerror(errno), so it has to be called straight after the
// failing call, before anything else can change errno.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// In the child, after fork: signals as a shell leaves them, environment, then exec.
[[noreturn]] void execChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  shell_signals::resetAfterFork();
  // The child gets SIGTERM when the thread that forked it ends, so a server started by a test that
  // dies does not keep running.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Entries are added to the inherited environment and overwrite variables of the same name;
  // nothing else is removed.
  for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // execv searches no PATH, so argv[0] must already be a path to the program, which is what
  // findProgram supplies.
  execv(args[0], args.data());
  // Reached only if exec failed; _exit skips the exit handlers and buffers copied from the test
  // process.
  _exit(127);
}

// dup2 clears close-on-exec on the target, so the pipe ends made with O_CLOEXEC still reach the
// program as 0, 1 and 2.
void redirectTo(int fd, int target) {
  dup2(fd, target);
  if (fd != target) close(fd);
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, bool pipes) {
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
  if (pipes && (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0)) fail("pipe");
  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    int devNull = open("/dev/null", O_RDWR);
    // A dup of /dev/null is handed over here, because redirectTo closes what it is given and the
    // original is still needed for standard error.
    redirectTo(pipes ? inPipe[0] : dup(devNull), 0);
    redirectTo(pipes ? outPipe[1] : dup(devNull), 1);
    redirectTo(devNull, 2);
    execChild(argv, env);
  }
  // The parent drops the child's ends, so reading out_ sees end of file once the child exits.
  if (pipes) {
    close(inPipe[0]);
    close(outPipe[1]);
    in_ = inPipe[1];
    out_ = outPipe[0];
  }
}

Child::~Child() {
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  if (pid_ > 0) {
    // The child is always sent SIGTERM and then reaped, with the wait retried after EINTR, so no
    // zombie is left behind.
    kill(pid_, SIGTERM);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

// Reads one byte at a time so nothing after the newline is consumed; at end of file it returns
// what it has, possibly empty.
std::string Child::readLine() {
  std::string line;
  char c;
  while (read(out_, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Example: PATH "/a::/b" checks /a, /b, /usr/sbin and /usr/bin in that order; it returns an empty
// string if none holds an executable of that name.
std::string findProgram(const std::string& name) {
  std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
  dirs += ":/usr/sbin:/usr/bin";
  std::stringstream s(dirs);
  std::string dir;
  while (std::getline(s, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  }
  return {};
}

// Binding to port 0 lets the kernel pick the port; the socket is closed, so nothing holds the port
// once it is returned.
int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("bind");
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

UnansweredPort::UnansweredPort() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A backlog of 0 keeps the accept queue as short as the kernel allows, so only a few filler
  // connections are needed.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 0) != 0) fail("listen");
  socklen_t len = sizeof a;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // Connections that complete wait in the queue; the first one that gets no answer shows
  // that the queue is full. A loopback reply takes microseconds.
  for (int i = 0; i < 16; ++i) {
    int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    fillers_.push_back(c);
    if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) continue;
    if (errno != EINPROGRESS) fail("connect");
    pollfd p{c, POLLOUT, 0};
    // A timeout means this connection stays pending; returning keeps every filler open for the
    // object's lifetime, so later connections to port_ go unanswered too.
    if (poll(&p, 1, 500) == 0) return;
  }
  throw std::runtime_error("the listener's queue does not fill");
}

UnansweredPort::~UnansweredPort() {
  for (int fd : fillers_) close(fd);
  close(listener_);
}

// Gives up after 20 seconds; each attempt is a blocking connect followed by a 20 ms pause.
bool waitForPort(int port) {
  // Polls for the listener by connecting: each attempt waits on the connection itself.
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < giveUp) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    int rc = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    close(s);
    if (rc == 0) return true;
    // poll with no descriptors serves as a 20 ms sleep.
    poll(nullptr, 0, 20);
  }
  return false;
}

std::string certDir() {
  namespace stdfs = std::filesystem;
  const std::string dir = std::string(MARIVOLTA_BINARY_DIR) + "/test-certs";
  if (stdfs::exists(dir + "/ca.pem")) return dir;
  // Made aside and renamed into place, so that test processes running at once agree.
  char tmpl[4096];
  std::snprintf(tmpl, sizeof tmpl, "%s/test-certs.XXXXXX", MARIVOLTA_BINARY_DIR);
  if (!mkdtemp(tmpl)) fail("mkdtemp");
  auto r = run({"/bin/bash", std::string(MARIVOLTA_SOURCE_DIR) + "/tests/support/make_test_certs.sh", tmpl});
  if (r.exitStatus != 0) throw std::runtime_error("make_test_certs.sh failed: " + r.stderrText);
  // If another process renamed its directory into place first, ours is removed and theirs is used.
  if (rename(tmpl, dir.c_str()) != 0) stdfs::remove_all(tmpl);
  return dir;
}

HttpsServer::HttpsServer(const std::vector<std::string>& extraCerts)
    : child_(
          [&] {
            std::vector<std::string> argv = {findProgram("python3"),
                                             std::string(MARIVOLTA_SOURCE_DIR) + "/tests/support/https_server.py",
                                             "--certdir", certDir()};
            for (const auto& e : extraCerts) {
              argv.push_back("--extra");
              argv.push_back(e);
            }
            return argv;
          }(),
          {}, true) {
  std::istringstream line(child_.readLine());
  std::string word;
  line >> word;
  if (word != "READY") throw std::runtime_error("the test server did not start");
  while (line >> word) {
    size_t eq = word.find('=');
    // Each word after READY is name=port, for example "https=8443" giving ports_["https"] = 8443.
    ports_[word.substr(0, eq)] = std::stoi(word.substr(eq + 1));
  }
}

// Only standard error is captured; standard output and input are inherited. A positive
// fileSizeLimit sets both the soft and hard RLIMIT_FSIZE in the child.
RunResult run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              long fileSizeLimit) {
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) fail("pipe");
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    redirectTo(errPipe[1], 2);
    if (fileSizeLimit > 0) {
      rlimit lim{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    execChild(argv, env);
  }
  close(errPipe[1]);
  RunResult r;
  char buf[4096];
  ssize_t n;
  // The pipe is drained before waiting, so a child writing a lot of error text cannot block on a
  // full pipe; EINTR is retried.
  while ((n = read(errPipe[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) r.stderrText.append(buf, static_cast<size_t>(n));
  }
  close(errPipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal reports -1.
  r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TempDir::TempDir() {
  path_ = scratch::makeDir("mv-download-").string();
  if (path_.empty()) fail("mkdtemp");
}

TempDir::~TempDir() { std::filesystem::remove_all(path_); }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Bytes run 0 to 250 and then start again; for example pattern(253) ends with 0 and 1.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

}  // namespace testenv
