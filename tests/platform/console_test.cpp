// POSIX only: standard streams closed by the parent.
#ifndef _WIN32
#include "platform/console.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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
  char tmpl[] = "/tmp/mv-console-XXXXXX";
  EXPECT_NE(mkdtemp(tmpl), nullptr);
  std::string file = std::string(tmpl) + "/opened-later";
  pid_t pid = fork();
  if (pid == 0) {
    ::close(fd);
    if (guard) console::guardStandardStreams();
    int f = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (f < 0) _exit(2);
    if (fd == 1)
      console::line("a console line");
    else
      console::errorLine("a fatal line");
    ::close(f);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string content = readFile(file);
  std::filesystem::remove_all(tmpl);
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

}  // namespace
#endif  // _WIN32
