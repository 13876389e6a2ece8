// POSIX only: console lines on file descriptors 1 and 2.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

// Whether the status line holds text, for the interrupt handler; the cursor then stands at the
// start of its row.
volatile sig_atomic_t statusOnScreen = 0;

// A parent may leave O_NONBLOCK on a stream it shares with us: the write then fails with EAGAIN
// while the reader is behind, which is no failure of the line. Waits until the stream takes
// more; false when the wait itself fails.
bool waitUntilWritable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  for (;;) {
    const int n = ::poll(&p, 1, -1);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Writes the pieces with one writev where the stream takes them whole. SIGPIPE and SIGXFSZ are
// ignored by the process, so a pipe whose reader has gone (EPIPE) or a file at its size limit
// (EFBIG) fails here, and the rest of the line is dropped.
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
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilWritable(fd)) continue;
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

// The status line leaves the cursor at the start of its row, so "erase to the end of the
// screen" from there takes all of it, also when a terminal narrowed since has rewrapped it
// over several rows. The erase starts one column in, after a blank, and the row is then erased
// whole: an erase from the screen's top-left corner (where a narrowed terminal may have moved
// the line) is a screen clear to some terminals (tmux), which keep the text in their history.
constexpr std::string_view eraseInLine = "\r \x1b[J\r\x1b[K";

void write(Stream stream, std::initializer_list<std::string_view> pieces) {
  if (stream == Stream::Output && pieces.size() > 0 && *pieces.begin() == eraseInLine)
    statusOnScreen = 0;
  writeAll(stream == Stream::Output ? 1 : 2, pieces);
}

// Text first, then clear what is left of an older, longer text (the rest of the row and any
// rows it was rewrapped into): no blank flash in between. The cursor goes back to the start of
// the row.
bool drawStatus(std::string_view text) {
  statusOnScreen = 0;
  if (text.empty())
    writeAll(1, {eraseInLine});
  else
    writeAll(1, {"\r", text, "\x1b[J\r"});
  statusOnScreen = !text.empty();
  return true;
}

}  // namespace native

namespace {

void onInterrupt(int signal) {
  if (statusOnScreen) {
    // Also takes the "^C" that the terminal echoed onto the line.
    [[maybe_unused]] ssize_t n = ::write(1, native::eraseInLine.data(), native::eraseInLine.size());
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

bool awaitInterrupt(unsigned) { return false; }

void eraseStatusOnInterrupt() {
  if (!interactive()) return;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction now {};
    // A signal the parent had us ignore (nohup, a background job) stays ignored.
    if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
    struct sigaction on {};
    on.sa_handler = onInterrupt;
    sigemptyset(&on.sa_mask);
    on.sa_flags = SA_RESTART;
    ::sigaction(signal, &on, nullptr);
  }
}

}  // namespace console
