// POSIX only: console lines on file descriptors 1 and 2.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/console.h"

namespace console {
namespace {

bool streamOpen[3] = {true, true, true};
// Whether the status line holds text; the cursor then stands at its end.
bool statusShown = false;
constexpr std::string_view eraseStatus = "\r\x1b[K";

// Writes the pieces with one writev where the stream takes them whole. SIGPIPE is ignored by
// the process, so a pipe whose reader has gone fails with EPIPE here and the line is dropped.
void writeAll(int fd, std::initializer_list<std::string_view> parts) {
  if (!streamOpen[fd]) return;
  iovec pieces[4];
  int count = 0;
  for (std::string_view p : parts) pieces[count++] = {const_cast<char*>(p.data()), p.size()};
  iovec* next = pieces;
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

// The erase of a status line goes in front of the line, in the same single write.
void line(std::string_view text) {
  const std::string_view erase = statusShown ? eraseStatus : std::string_view{};
  statusShown = false;
  writeAll(1, {erase, text, "\n"});
}

void line(std::string_view head, std::string_view text) {
  const std::string_view erase = statusShown ? eraseStatus : std::string_view{};
  statusShown = false;
  writeAll(1, {erase, head, text, "\n"});
}

void errorLine(std::string_view text) {
  status({});
  const bool ended = !text.empty() && text.back() == '\n';
  writeAll(2, {text, ended ? "" : "\n"});
}

bool interactive() {
  static const bool tty = ::isatty(1) == 1;
  return tty;
}

size_t columns() {
  if (!interactive()) return 0;
  winsize ws{};
  if (::ioctl(1, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

void status(std::string_view text) {
  if (!interactive() || (text.empty() && !statusShown)) return;
  // Text first, then clear what is left of an older, longer text: no blank flash in between.
  writeAll(1, {eraseStatus.substr(0, 1), text, eraseStatus.substr(1)});
  statusShown = !text.empty();
}

}  // namespace console
