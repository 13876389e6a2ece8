// A stand-in for the command-line tool that the installer drives, for the tests and the local
// mirror. It depends on nothing but the C++ standard library and the system headers, so that it
// also builds with a Windows cross compiler.
//
// What it does on every run:
//   1. If STANDIN_LOG names a file, it appends one record line to it (standin::logRecord in
//      stand_in_log.h, where the tests read it back): its arguments, its own name left out, and
//      its working directory.
//   2. It picks its behaviour: the first line of the plan file (STANDIN_PLAN) whose key matches
//      its arguments, or the default behaviour when there is no plan, or no line matches.
//   3. It runs the actions of that line in order and exits with the planned status.
//
// Default behaviour: writes its arguments joined by single blanks and one "\n" to standard
// output ("core install esp32:esp32 --config-file arduino-cli.yaml\n") and exits with 0.
//
// Plan file: one rule a line; empty lines and lines starting with "#" are skipped; a CR before
// the LF is ignored.
//     KEY => ACTION ACTION ...
//   KEY is one or more words separated by blanks; the rule matches when the arguments begin with
//   these words ("core install" matches every install; "core install arduino:avr" just one).
//   The KEY "*" matches every run. The word "\0" in a KEY stands for an empty argument.
//   ACTIONs, separated by blanks, run in order:
//     out=TEXT        write TEXT to standard output
//     err=TEXT        write TEXT to standard error
//     echo            write the default line (arguments joined by blanks, "\n") to standard output
//     outbytes=N      write N bytes of the pattern below to standard output
//     errbytes=N      write N bytes of the pattern to standard error
//     bothbytes=N     write N bytes of the pattern to each stream, alternating 64 KiB pieces,
//                     so that a reader that drains one stream before the other stalls the tool
//     stdin           read standard input to its end and write "stdin:N\n" (N bytes read)
//     openfds         write "fds:" and the numbers of the open descriptors above 2, each after a
//                     blank, and "\n" (POSIX; elsewhere "fds: unsupported\n")
//     parentstreams=FILE  append to FILE where the parent's descriptors 0, 1 and 2 point, as
//                     "0:TARGET 1:TARGET 2:TARGET\n" with each TARGET as /proc shows it
//                     ("/dev/null", "pipe:[N]", a path) or "closed" (POSIX; elsewhere
//                     "unsupported\n")
//     sigpipe         write "sigpipe:ignored\n" or "sigpipe:default\n", how the tool found
//                     SIGPIPE when it started (POSIX; elsewhere "sigpipe: unsupported\n")
//     sigxfsz         the same for SIGXFSZ: "sigxfsz:ignored\n" or "sigxfsz:default\n"
//     sigign          write "sigign:" and the set of ignored signals as /proc shows it (16
//                     hexadecimal digits, bit N-1 for signal N) and "\n" (Linux; elsewhere
//                     "sigign: unsupported\n")
//     closestreams    close standard output and standard error (and go on running)
//     raise=N         (POSIX) end by signal N at this point; elsewhere nothing
//     sleep=MS        wait MS milliseconds: a tool that takes its time
//     exit=N          the exit status (decimal, or hexadecimal with 0x); default 0. On POSIX
//                     only the low 8 bits reach the parent.
//   TEXT is either up to the next blank, or a double-quoted text that may hold blanks. In both
//   forms these escapes apply: \n \r \t \\ \" \s (a blank) \xHH (one byte).
//   The pattern: byte i of a stream is patternByte(i) = "0123456789abcdefghijklmnopqrstuvwxyz\n"
//   [i % 37], so tests can check the bytes they received.
//   Example:
//     config init => exit=0
//     core update-index => out="Updating index\n" err=noise exit=2
//     board list => bothbytes=67108864
//     * => echo
//
// A plan file that cannot be read, or a line that cannot be parsed, makes the tool write a line
// to standard error and exit with status 97.

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "stand_in_log.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// shellapi.h needs windows.h first.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <dirent.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

constexpr char kPattern[] = "0123456789abcdefghijklmnopqrstuvwxyz\n";
constexpr size_t kPatternLength = sizeof kPattern - 1;

[[noreturn]] void planError(const std::string& text) {
  std::fprintf(stderr, "stand-in: %s\n", text.c_str());
  std::exit(97);
}

#ifdef _WIN32
std::string toUtf8(const wchar_t* w, int len = -1) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, len, s.data(), n, nullptr, nullptr);
  if (len == -1 && !s.empty()) s.pop_back();  // the terminating zero
  return s;
}

std::vector<std::string> arguments(int, char**) {
  std::vector<std::string> words;
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!argv) return words;
  for (int i = 1; i < n; ++i) words.push_back(toUtf8(argv[i]));
  LocalFree(argv);
  return words;
}

std::string workingDirectory() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring w(n, L'\0');
  n = GetCurrentDirectoryW(n, w.data());
  w.resize(n);
  return toUtf8(w.c_str(), static_cast<int>(w.size()));
}

void writeAll(int fd, const char* data, size_t size) {
  HANDLE h = GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  while (size > 0) {
    DWORD chunk = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(h, data, chunk, &written, nullptr) || written == 0) return;
    data += written;
    size -= written;
  }
}
#else
std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::string workingDirectory() {
  std::vector<char> buf(4096);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

void writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}
#endif

void writeText(int fd, const std::string& s) { writeAll(fd, s.data(), s.size()); }

void sleepMilliseconds(uint64_t ms) {
#ifdef _WIN32
  Sleep(static_cast<DWORD>(ms));
#else
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
#endif
}

uint64_t readStdin() {
  uint64_t total = 0;
  char buf[4096];
#ifdef _WIN32
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) total += n;
#else
  for (;;) {
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<uint64_t>(n);
  }
#endif
  return total;
}

std::string openDescriptors() {
#ifdef _WIN32
  return "fds: unsupported\n";
#else
  std::string line = "fds:";
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return "fds: unsupported\n";
  const int own = ::dirfd(d);
  std::vector<int> fds;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd > 2 && fd != own) fds.push_back(fd);
  }
  ::closedir(d);
  for (int fd : fds) line += " " + std::to_string(fd);
  return line + "\n";
#endif
}

std::string parentStreams() {
#ifdef _WIN32
  return "unsupported\n";
#else
  std::string line;
  const std::string dir = "/proc/" + std::to_string(::getppid()) + "/fd/";
  for (int fd = 0; fd <= 2; ++fd) {
    char target[4096];
    ssize_t n = ::readlink((dir + std::to_string(fd)).c_str(), target, sizeof target);
    line += (fd ? " " : "") + std::to_string(fd) + ":" +
            (n < 0 ? std::string("closed") : std::string(target, static_cast<size_t>(n)));
  }
  return line + "\n";
#endif
}

// Writes `count` pattern bytes to the stream, continuing the stream's own byte offset.
void writePattern(int fd, uint64_t& offset, uint64_t count) {
  static std::string piece;
  constexpr size_t pieceSize = 64 * 1024;
  while (count > 0) {
    size_t n = count < pieceSize ? static_cast<size_t>(count) : pieceSize;
    piece.resize(n);
    for (size_t i = 0; i < n; ++i) piece[i] = kPattern[(offset + i) % kPatternLength];
    writeAll(fd, piece.data(), n);
    offset += n;
    count -= n;
  }
}

void appendLog(const char* logPath, const std::vector<std::string>& words) {
  std::ofstream log(logPath, std::ios::binary | std::ios::app);
  log << standin::logRecord(words, workingDirectory());
  if (!log) planError(std::string("cannot append to ") + logPath);
}

std::string defaultLine(const std::vector<std::string>& words) {
  std::string line;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) line += " ";
    line += words[i];
  }
  return line + "\n";
}

struct Action {
  std::string name;
  std::string value;
};

struct Rule {
  std::vector<std::string> key;
  std::vector<Action> actions;
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one TEXT starting at s[i]; leaves i after it.
std::string readText(const std::string& s, size_t& i) {
  bool quoted = i < s.size() && s[i] == '"';
  if (quoted) ++i;
  std::string out;
  while (i < s.size()) {
    char c = s[i];
    if (quoted && c == '"') {
      ++i;
      return out;
    }
    if (!quoted && (c == ' ' || c == '\t')) return out;
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) planError("a backslash ends the line: " + s);
    char e = s[i + 1];
    i += 2;
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 's':
        out += ' ';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'x': {
        int hi = i < s.size() ? hexDigit(s[i]) : -1;
        int lo = i + 1 < s.size() ? hexDigit(s[i + 1]) : -1;
        if (hi < 0 || lo < 0) planError("bad \\x escape: " + s);
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        planError(std::string("unknown escape \\") + e + ": " + s);
    }
  }
  if (quoted) planError("unterminated quote: " + s);
  return out;
}

Rule parseRule(const std::string& line) {
  size_t arrow = line.find(" => ");
  if (arrow == std::string::npos) planError("no \" => \" in plan line: " + line);
  Rule rule;
  std::istringstream keyWords(line.substr(0, arrow));
  for (std::string w; keyWords >> w;) rule.key.push_back(w == "\\0" ? std::string() : w);
  if (rule.key.empty()) planError("empty key in plan line: " + line);
  std::string rest = line.substr(arrow + 4);
  size_t i = 0;
  while (true) {
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    if (i >= rest.size()) break;
    size_t nameEnd = i;
    while (nameEnd < rest.size() && rest[nameEnd] != '=' && rest[nameEnd] != ' ' && rest[nameEnd] != '\t')
      ++nameEnd;
    Action a{rest.substr(i, nameEnd - i), {}};
    i = nameEnd;
    if (i < rest.size() && rest[i] == '=') {
      ++i;
      a.value = readText(rest, i);
    }
    rule.actions.push_back(std::move(a));
  }
  return rule;
}

bool matches(const Rule& rule, const std::vector<std::string>& words) {
  if (rule.key.size() == 1 && rule.key[0] == "*") return true;
  if (rule.key.size() > words.size()) return false;
  for (size_t i = 0; i < rule.key.size(); ++i)
    if (rule.key[i] != words[i]) return false;
  return true;
}

uint64_t number(const Action& a) {
  const std::string& v = a.value;
  bool hex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
  char* end = nullptr;
  errno = 0;
  unsigned long long n = std::strtoull(v.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
  if (v.empty() || errno != 0 || *end != '\0') planError("bad number in " + a.name + "=" + v);
  return n;
}

std::vector<Action> planFor(const char* planPath, const std::vector<std::string>& words) {
  std::ifstream plan(planPath, std::ios::binary);
  if (!plan) planError(std::string("cannot read plan ") + planPath);
  for (std::string line; std::getline(plan, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    Rule rule = parseRule(line);
    if (matches(rule, words)) return rule.actions;
  }
  return {{"echo", {}}};
}

}  // namespace

#ifdef _WIN32
// Ctrl-C or Ctrl-Break ends the tool with STATUS_CONTROL_C_EXIT, as Windows' default handler
// does (Wine's ends it with status 0), so that tests under Wine see the end a Windows tool has.
BOOL WINAPI endAsWindowsDoes(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  ::SetConsoleCtrlHandler(endAsWindowsDoes, TRUE);
#endif
  const std::vector<std::string> words = arguments(argc, argv);
  if (const char* log = std::getenv("STANDIN_LOG"); log && *log) appendLog(log, words);

  std::vector<Action> actions = {{"echo", {}}};
  if (const char* plan = std::getenv("STANDIN_PLAN"); plan && *plan) actions = planFor(plan, words);

  uint64_t outOffset = 0, errOffset = 0;
  uint64_t status = 0;
  for (const Action& a : actions) {
    if (a.name == "out") {
      writeText(1, a.value);
    } else if (a.name == "err") {
      writeText(2, a.value);
    } else if (a.name == "echo") {
      writeText(1, defaultLine(words));
    } else if (a.name == "stdin") {
      writeText(1, "stdin:" + std::to_string(readStdin()) + "\n");
    } else if (a.name == "openfds") {
      writeText(1, openDescriptors());
    } else if (a.name == "parentstreams") {
      std::ofstream(a.value, std::ios::binary | std::ios::app) << parentStreams();
    } else if (a.name == "outbytes") {
      writePattern(1, outOffset, number(a));
    } else if (a.name == "errbytes") {
      writePattern(2, errOffset, number(a));
    } else if (a.name == "bothbytes") {
      uint64_t left = number(a);
      while (left > 0) {
        uint64_t n = left < 64 * 1024 ? left : 64 * 1024;
        writePattern(1, outOffset, n);
        writePattern(2, errOffset, n);
        left -= n;
      }
    } else if (a.name == "sigpipe") {
#ifdef _WIN32
      writeText(1, "sigpipe: unsupported\n");
#else
      struct sigaction now {};
      ::sigaction(SIGPIPE, nullptr, &now);
      writeText(1, now.sa_handler == SIG_IGN ? "sigpipe:ignored\n" : "sigpipe:default\n");
#endif
    } else if (a.name == "sigxfsz") {
#ifdef _WIN32
      writeText(1, "sigxfsz: unsupported\n");
#else
      struct sigaction now {};
      ::sigaction(SIGXFSZ, nullptr, &now);
      writeText(1, now.sa_handler == SIG_IGN ? "sigxfsz:ignored\n" : "sigxfsz:default\n");
#endif
    } else if (a.name == "sigign") {
#ifdef __linux__
      std::ifstream in("/proc/self/status");
      const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const size_t at = status.find("SigIgn:\t");
      writeText(1, "sigign:" + (at == std::string::npos ? std::string("?") : status.substr(at + 8, 16)) + "\n");
#else
      writeText(1, "sigign: unsupported\n");
#endif
    } else if (a.name == "closestreams") {
#ifdef _WIN32
      ::CloseHandle(::GetStdHandle(STD_OUTPUT_HANDLE));
      ::CloseHandle(::GetStdHandle(STD_ERROR_HANDLE));
#else
      ::close(1);
      ::close(2);
#endif
    } else if (a.name == "raise") {
#ifndef _WIN32
      std::signal(static_cast<int>(number(a)), SIG_DFL);
      std::raise(static_cast<int>(number(a)));
#endif
    } else if (a.name == "sleep") {
      sleepMilliseconds(number(a));
    } else if (a.name == "exit") {
      status = number(a);
    } else {
      planError("unknown action " + a.name);
    }
  }
#ifdef _WIN32
  ExitProcess(static_cast<UINT>(status));
#else
  return static_cast<int>(status & 0xff);
#endif
}
