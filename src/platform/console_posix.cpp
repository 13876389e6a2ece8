// POSIX only: console lines on file descriptors 1 and 2.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console.h"

namespace console {
namespace {

bool streamOpen[3] = {true, true, true};
// Whether the status line holds text; the cursor then stands at its end.
bool statusShown = false;
constexpr std::string_view eraseStatus = "\r\x1b[K";

void writeAll(int fd, std::string_view data) {
  if (!streamOpen[fd]) return;
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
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

void line(std::string_view text) {
  std::string buf;
  buf.reserve(eraseStatus.size() + text.size() + 1);
  // Still one write: the erase goes in front of the line.
  if (statusShown) buf.append(eraseStatus);
  statusShown = false;
  buf.append(text).push_back('\n');
  writeAll(1, buf);
}

void errorLine(std::string_view text) {
  status({});
  std::string buf(text);
  if (buf.empty() || buf.back() != '\n') buf.push_back('\n');
  writeAll(2, buf);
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
  std::string buf(eraseStatus.substr(0, 1));
  // Text first, then clear what is left of an older, longer text: no blank flash in between.
  buf.append(text).append(eraseStatus.substr(1));
  writeAll(1, buf);
  statusShown = !text.empty();
}

}  // namespace console
