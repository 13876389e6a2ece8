#pragma once
// Helpers of the download tests: child processes (servers, proxies, the download tool),
// free ports, readiness waits and the test certificates. POSIX only.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace testenv {

/// A child process; stopped (SIGTERM, then reaped) when the object goes away. Children also
/// die with the test process.
class Child {
 public:
  /// Starts argv[0] (a path) with `env` added to the test's environment, and the signal state
  /// a shell gives. With `pipes`, the child's stdin and stdout are pipes to us; otherwise both
  /// are /dev/null.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
        bool pipes = false);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  /// One line of the child's stdout, without its line feed; "" at its end.
  std::string readLine();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

/// The path of a program found on PATH, /usr/sbin or /usr/bin; "" when there is none.
std::string findProgram(const std::string& name);

/// A TCP port on 127.0.0.1 that nothing listens on right now.
int freePort();

/// Waits until 127.0.0.1:port accepts a connection (gives up after 20 s).
bool waitForPort(int port);

/// A port on 127.0.0.1 where a connection attempt gets no answer: its listener's queue of
/// connections is full and never accepted from, so the system drops further SYNs.
class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  int port() const { return port_; }

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  int port_ = 0;
};

/// The directory of the test certificates (made once per build tree by
/// tests/support/make_test_certs.sh).
std::string certDir();

/// The scripted server: its ports by listener name ("tls", "plain", "silent", extras).
class HttpsServer {
 public:
  explicit HttpsServer(const std::vector<std::string>& extraCerts = {});
  int port(const std::string& name) const { return ports_.at(name); }

 private:
  Child child_;
  std::map<std::string, int> ports_;
};

/// Result of a child that ran to its end.
struct RunResult {
  int exitStatus = -1;  ///< -1 when killed by a signal
  std::string stderrText;
};

/// Runs a program to its end with `env` added and an optional file size limit (bytes; 0
/// for none), returning its exit status and standard error. Like every child here, it starts
/// with the signal state a shell gives (support/shell_signals.h).
RunResult run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
              long fileSizeLimit = 0);

/// A fresh temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// The content of a file ("" when missing), and whether it exists.
std::string readFile(const std::string& path);
bool exists(const std::string& path);

/// The bytes that the server's /file/N route sends.
std::string pattern(size_t n);

}  // namespace testenv
