// POSIX only: console lines on file descriptors 1 and 2.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace console {
namespace {

bool streamOpen[3] = {true, true, true};

// Writes the pieces with one writev where the stream takes them whole. SIGPIPE is ignored by
// the process, so a pipe whose reader has gone fails with EPIPE here and the line is dropped.
void writeAll(int fd, std::string_view a, std::string_view b, std::string_view c) {
  if (!streamOpen[fd]) return;
  iovec pieces[3] = {{const_cast<char*>(a.data()), a.size()},
                     {const_cast<char*>(b.data()), b.size()},
                     {const_cast<char*>(c.data()), c.size()}};
  iovec* next = pieces;
  int count = 3;
  while (count > 0) {
    if (next->iov_len == 0) {
      ++next;
      --count;
      continue;
    }
    ssize_t n = ::writev(fd, next, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    auto done = static_cast<size_t>(n);
    while (count > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
}

}  // namespace

void guardStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    streamOpen[fd] = false;
    // Hold the slot with the null device so no later open() receives this number.
    int nul = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (nul >= 0 && nul != fd) {
      ::dup2(nul, fd);
      ::close(nul);
    }
  }
}

void line(std::string_view text) { writeAll(1, text, "\n", {}); }

void line(std::string_view head, std::string_view text) { writeAll(1, head, text, "\n"); }

void errorLine(std::string_view text) {
  const bool ended = !text.empty() && text.back() == '\n';
  writeAll(2, text, ended ? "" : "\n", {});
}

}  // namespace console
