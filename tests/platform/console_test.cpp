// POSIX only: standard streams closed by the parent; the status line on a terminal and off it.
#ifndef _WIN32
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "support/scratch_dir.h"

namespace {

std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// In a child whose standard stream `fd` is closed: guard the streams, open a file (which the
// system would hand the lowest free number), write a console line to that stream.
std::string lineWrittenWithStreamClosed(int fd, bool guard) {
  const std::string dir = scratch::makeDir("mv-console-").string();
  EXPECT_FALSE(dir.empty());
  std::string file = dir + "/opened-later";
  pid_t pid = fork();
  if (pid == 0) {
    ::close(fd);
    if (guard) platform::console::guardStandardStreams();
    int f = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (f < 0) _exit(2);
    if (fd == 1)
      platform::console::line("a console line");
    else
      platform::console::errorLine("a fatal line");
    ::close(f);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string content = readFile(file);
  std::filesystem::remove_all(dir);
  return content;
}

TEST(Console, ClosedStandardStreamsNeverWriteIntoFilesOpenedLater) {
  for (int fd : {1, 2}) {
    SCOPED_TRACE(fd);
    // Without the guard the file takes the stream's number and receives the line: the fault
    // the guard exists for.
    EXPECT_FALSE(lineWrittenWithStreamClosed(fd, false).empty());
    EXPECT_EQ(lineWrittenWithStreamClosed(fd, true), "");
  }
}

// The bytes that `body`, run in a child, writes to standard output and to standard error. Standard
// output is a pseudo-terminal of `columns` columns that passes bytes unchanged, or with
// `columns` 0 a pipe; standard error is a pipe. The child's TERM is `term` (nullptr: unset). The
// child decides afresh whether it is on a terminal: nothing in this test program asks that
// before it forks.
struct Written {
  std::string out, err;
};

std::string drain(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return got;  // a terminal ends in EIO once its last holder has gone
    got.append(buf, static_cast<size_t>(n));
  }
}

Written writtenBy(unsigned short columns, const std::function<void()>& body, const char* term = "vt100") {
  int out[2], err[2];
  if (columns > 0) {
    out[0] = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(out[0], 0);
    EXPECT_EQ(::grantpt(out[0]), 0);
    EXPECT_EQ(::unlockpt(out[0]), 0);
    out[1] = ::open(::ptsname(out[0]), O_RDWR | O_NOCTTY);
    EXPECT_GE(out[1], 0);
    termios raw{};
    ::tcgetattr(out[1], &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(out[1], TCSANOW, &raw);
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = columns;
    ::ioctl(out[1], TIOCSWINSZ, &ws);
  } else {
    EXPECT_EQ(::pipe(out), 0);
  }
  EXPECT_EQ(::pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (term)
      ::setenv("TERM", term, 1);
    else
      ::unsetenv("TERM");
    body();
    _exit(0);
  }
  ::close(out[1]);
  ::close(err[1]);
  Written w{drain(out[0]), drain(err[0])};
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return w;
}

void statusAndLines() {
  platform::console::line(
      platform::console::interactive() ? "interactive " + std::to_string(platform::console::columns()) : "plain");
  platform::console::status("  one");
  platform::console::status("  two");
  platform::console::line("b");
  platform::console::status({});  // nothing shown: nothing to erase
  platform::console::status("  three");
  platform::console::status({});
  platform::console::line("c");
  platform::console::status("  four");
  platform::console::errorLine("fatal");
}

TEST(Console, StatusLineOnATerminalIsErasedBeforeEachLine) {
  Written w = writtenBy(33, statusAndLines);
  EXPECT_EQ(w.out,
            "interactive 33\n"
            // The line's text goes out with autowrap off: one row, whatever the window's width.
            "\r\x1b[?7l  one\x1b[J\r\x1b[?7h"
            "\r\x1b[?7l  two\x1b[J\r\x1b[?7h"
            "\r \x1b[J\r\x1b[Kb\n"
            "\r\x1b[?7l  three\x1b[J\r\x1b[?7h"
            "\r \x1b[J\r\x1b[K"
            "c\n"
            "\r\x1b[?7l  four\x1b[J\r\x1b[?7h"
            "\r \x1b[J\r\x1b[K");
  EXPECT_EQ(w.err, "fatal\n");
}

TEST(Console, StatusLineOffATerminalWritesNothing) {
  Written w = writtenBy(0, statusAndLines);
  EXPECT_EQ(w.out, "plain\nb\nc\n");
  EXPECT_EQ(w.err, "fatal\n");
}

// A terminal that says it takes no controls (an editor's shell buffer), or says nothing at all,
// gets what a redirected run gets.
TEST(Console, StatusLineOnATerminalWithoutControlsWritesNothing) {
  for (const char* term : {"dumb", "", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(term ? term : "unset");
    Written w = writtenBy(33, statusAndLines, term);
    EXPECT_EQ(w.out, "plain\nb\nc\n");
    EXPECT_EQ(w.err, "fatal\n");
  }
}

// The fatal line: the text and one line feed, none added to a text that ends with one.
TEST(Console, ErrorLineEndsInOneLineFeed) {
  struct Case {
    std::string head, text, written;
  } cases[] = {
      {"", "fatal", "fatal\n"},
      {"", "fatal\n", "fatal\n"},
      {"2026/12/18 05:06:07 ", "open x: denied", "2026/12/18 05:06:07 open x: denied\n"},
      {"2026/12/18 05:06:07 ", "text that ends with a line feed\n",
       "2026/12/18 05:06:07 text that ends with a line feed\n"},
      {"", "two\nlines", "two\nlines\n"},
      {"", "", "\n"},
      {"head\n", "", "head\n"},
      {"", "ends in a blank line\n\n", "ends in a blank line\n\n"},
  };
  for (const Case& c : cases) {
    Written w = writtenBy(0, [&] { platform::console::errorLine(c.head, c.text); });
    EXPECT_EQ(w.err, c.written) << testing::PrintToString(c.head + c.text);
    EXPECT_EQ(w.out, "");
  }
}

}  // namespace
#endif  // _WIN32
