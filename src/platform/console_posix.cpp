// POSIX only: console lines on file descriptors 1 and 2.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/console.h"
#include "platform/console_native.h"
#include "platform/fd.h"

namespace platform::console {
namespace {

bool streamOpen[3] = {true, true, true};

// Whether the status line may hold text, for the signal handlers; the cursor then stands at the
// start of its row.
volatile sig_atomic_t statusOnScreen = 0;
// Set when the status line was taken off the screen behind the caller's back (a stop signal's
// handler erased it) or a draw was held back: the next update draws it again.
volatile sig_atomic_t statusErased = 0;

// Whether this process may draw on the terminal: it is in the terminal's foreground process
// group. A job in the background writes its console lines as always, but a live line there
// would land on the user's prompt and its erase would wipe what the user is typing. A terminal
// that is not the controlling one of this process (no job control reaches it) is always drawn on.
bool inForeground() {
  const pid_t foreground = ::tcgetpgrp(1);
  return foreground < 0 || foreground == ::getpgrp();
}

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
void writeAll(int fd, std::span<const std::string_view> parts) {
  if (!streamOpen[fd]) return;
  iovec pieces[4];
  int count = 0;
  for (std::string_view p : parts.first(std::min<size_t>(parts.size(), 4)))
    pieces[count++] = {const_cast<char*>(p.data()), p.size()};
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

// A terminal takes the status line's controls unless it says it cannot: TERM unset, empty or
// "dumb" (an editor's shell buffer, a serial console) gets plain lines, as a redirected run does.
bool takesControls(const char* term) {
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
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
  static const bool tty = ::isatty(1) == 1 && takesControls(std::getenv("TERM"));
  return tty;
}

size_t columns() {
  if (!interactive()) return 0;
  winsize ws{};
  if (::ioctl(1, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

bool statusLost() {
  if (!statusErased) return false;
  statusErased = 0;
  return true;
}

namespace native {

// The status line leaves the cursor at the start of its row, so "erase to the end of the
// screen" from there takes all of it, also when a terminal narrowed since has rewrapped it
// over several rows. The erase starts one column in, after a blank, and the row is then erased
// whole: an erase from the screen's top-left corner (where a narrowed terminal may have moved
// the line) is a screen clear to some terminals (tmux), which keep the text in their history.
constexpr std::string_view eraseInLine = "\r \x1b[J\r\x1b[K";

// A line's erase goes out only while the status line may be on the screen: a stop signal's
// handler may have erased it already, and this process may since run in the background, where
// the cursor stands on the user's prompt.
void write(StandardStream stream, std::initializer_list<std::string_view> pieces) {
  const int fd = stream == StandardStream::output ? 1 : 2;
  if (stream == StandardStream::output && pieces.size() > 0 && *pieces.begin() == eraseInLine) {
    const std::span<const std::string_view> all(pieces.begin(), pieces.size());
    writeAll(fd, statusOnScreen ? all : all.subspan(1));
    statusOnScreen = 0;
    return;
  }
  writeAll(fd, {pieces.begin(), pieces.size()});
}

// Text first, then clear what is left of an older, longer text (the rest of the row and any
// rows it was rewrapped into): no blank flash in between. The cursor goes back to the start of
// the row. The text is cut to the width the terminal gave, but the window may have been narrowed
// since (an edge being dragged, a resize storm): its text is written with autowrap off, so that
// it stays on its one row whatever the width, and the cursor's row is always the line's first,
// from which the next erase takes all of it. A signal handler that comes in between sees the line
// as shown while any of it may be on the screen: its erase is harmless where nothing is yet.
bool drawStatus(std::string_view text) {
  if (text.empty()) {
    if (statusOnScreen) writeAll(1, {&eraseInLine, 1});
    statusOnScreen = 0;
    return true;
  }
  if (!inForeground()) {
    statusErased = 1;
    return false;
  }
  statusOnScreen = 1;
  const std::string_view pieces[] = {"\r\x1b[?7l", text, "\x1b[J\r\x1b[?7h"};
  writeAll(1, pieces);
  return true;
}

}  // namespace native

namespace {

// Signals whose default action ends the process (SIGKILL aside, which cannot be caught). Each one
// that is at its default when the installer starts erases the status line and then ends the
// process as it would have. SIGPIPE and SIGXFSZ are ignored by then (platform::prepareProcess), so
// they stay as they are; the real-time signals, which end a process too, are added by range.
constexpr int endingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Signals whose default action stops the process and that can be caught: the status line is
// erased before the stop, and drawn again by the next update after the process continues.
constexpr int stoppingSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
#define MV_KERNEL_SIGACTION 1
// The kernel's sigaction, for the real-time signals below SIGRTMIN (32 and 33 under glibc),
// which the C library keeps for itself and refuses to set or raise, but which anyone may send
// and which end the process at their default like every real-time signal. This process uses
// neither for the library's purposes (thread cancellation, set*id calls across threads).
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  uint64_t mask;
};

bool kernelSigaction(int signal, const KernelSigaction* now, KernelSigaction* old) {
  return ::syscall(SYS_rt_sigaction, signal, now, old, sizeof(uint64_t)) == 0;
}
#endif

// Back to the default action, and raised again, in calls that take every signal number.
void setDefault(int signal) {
#ifdef MV_KERNEL_SIGACTION
  KernelSigaction dfl{};
  dfl.handler = SIG_DFL;
  kernelSigaction(signal, &dfl, nullptr);
#else
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(signal, &dfl, nullptr);
#endif
}

void raiseAgain(int signal) {
#ifdef __linux__
  ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), signal);
#else
  ::raise(signal);
#endif
}

// Only async-signal-safe calls from here on.
void eraseFromHandler() {
  if (!statusOnScreen) return;
  // Also takes what the terminal echoed onto the line ("^C", "^Z").
  [[maybe_unused]] ssize_t n = ::write(1, native::eraseInLine.data(), native::eraseInLine.size());
  statusOnScreen = 0;
  statusErased = 1;
}

void setHandler(int signal, void (*handler)(int)) {
  struct sigaction on {};
  on.sa_handler = handler;
  sigemptyset(&on.sa_mask);
  on.sa_flags = SA_RESTART;
  ::sigaction(signal, &on, nullptr);
}

void onEndingSignal(int signal) {
  eraseFromHandler();
  // Raised again at its default: it stays blocked until this handler returns and then ends the
  // process; a fault (SIGSEGV, ...) ends it when its instruction runs again.
  setDefault(signal);
  raiseAgain(signal);
}

void onStoppingSignal(int signal) {
  const int savedErrno = errno;
  eraseFromHandler();
  setHandler(signal, SIG_DFL);
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, signal);
  ::sigprocmask(SIG_UNBLOCK, &self, nullptr);
  ::raise(signal);  // stops here until SIGCONT
  ::sigprocmask(SIG_BLOCK, &self, nullptr);
  setHandler(signal, onStoppingSignal);
  errno = savedErrno;
}

// A signal the parent had us ignore (nohup, a background job) stays ignored.
void handleIfDefault(int signal, void (*handler)(int)) {
  struct sigaction now {};
  if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) return;
  setHandler(signal, handler);
}

}  // namespace

bool awaitInterrupt(unsigned) { return false; }

void eraseStatusOnInterrupt() {
  if (!interactive()) return;
  for (int signal : endingSignals) handleIfDefault(signal, onEndingSignal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) handleIfDefault(signal, onEndingSignal);
  for (int signal : stoppingSignals) handleIfDefault(signal, onStoppingSignal);
#ifdef MV_KERNEL_SIGACTION
  // The library's own signals (SIGRTMIN is above them) get the same handler through the kernel,
  // with the return path (restorer) that the library gave the handlers set above.
  KernelSigaction model{};
  auto isModel = [&](int signal) {
    return kernelSigaction(signal, nullptr, &model) && model.handler == onEndingSignal;
  };
  if (std::find_if(std::begin(endingSignals), std::end(endingSignals), isModel) == std::end(endingSignals)) return;
  model.mask = 0;
  for (int signal = SIGSYS + 1; signal < SIGRTMIN; ++signal) {
    KernelSigaction now{};
    if (kernelSigaction(signal, nullptr, &now) && now.handler == SIG_DFL) kernelSigaction(signal, &model, nullptr);
  }
#endif
}

}  // namespace platform::console
