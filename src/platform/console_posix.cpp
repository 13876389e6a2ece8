// POSIX only: console lines on file descriptors 1 and 2.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/console.h"
#include "platform/console_native.h"
#include "platform/fd.h"

namespace console {
namespace {

bool streamOpen[3] = {true, true, true};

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
    platform::Fd nul(::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY));
    if (nul.get() == fd)
      nul.release();  // the lowest free number is this one: it stays open
    else if (nul)
      ::dup2(nul.get(), fd);
  }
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

namespace native {

constexpr std::string_view eraseInLine = "\r\x1b[K";

void write(Stream stream, std::initializer_list<std::string_view> pieces) {
  writeAll(stream == Stream::Output ? 1 : 2, pieces);
}

// Text first, then clear what is left of an older, longer text: no blank flash in between.
bool drawStatus(std::string_view text) {
  writeAll(1, {eraseInLine.substr(0, 1), text, eraseInLine.substr(1)});
  return true;
}

}  // namespace native

}  // namespace console
