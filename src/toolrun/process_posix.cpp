// POSIX only: finding and running the tool with posix_spawn and a poll loop over two pipes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/path.h"
#include "platform/fd.h"
#include "platform/system_error.h"
#include "toolrun/process_native.h"
#include "toolrun/run_error.h"

extern char** environ;

namespace toolrun {
namespace {

using platform::Fd;

struct Pipe {
  Fd read, write;
};

base::Expected<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return platform::systemCallError("pipe", errno);
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// posix_spawn_file_actions_t and posix_spawnattr_t are objects set up in place, whose address
// the calls take, not handles passed by value: they get small owners of their own instead of
// base::UniqueHandle.
class SpawnActions {
 public:
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

// Spawn attributes that start the program as a shell's exec would: every signal at its default,
// SIGPIPE and SIGXFSZ (which this process ignores for itself) included, but for the signals this
// process was started with ignored (nohup, a script's background job), which stay ignored.
// The set is filled byte by byte: sigfillset and sigaddset leave out the signals the C library
// keeps for itself (32 and 33 under glibc), which glibc's posix_spawn otherwise hands to the
// program ignored.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    if (::posix_spawnattr_init(&attr_) != 0) return;
    initialized_ = true;
    sigset_t defaults;
    std::memset(&defaults, 0xff, sizeof defaults);
    for (int signal = 1; signal < NSIG; ++signal) {
      if (signal == SIGPIPE || signal == SIGXFSZ) continue;
      struct sigaction now {};
      if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) sigdelset(&defaults, signal);
    }
    ok_ = ::posix_spawnattr_setsigdefault(&attr_, &defaults) == 0 &&
          ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~SpawnAttributes() {
    if (initialized_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  bool ok() const { return ok_; }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool initialized_ = false;
  bool ok_ = false;
};

bool isExecutableFile(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0 &&
         ::access(p.c_str(), X_OK) == 0;
}

// Reads what is there into `buf`, its count in `got`; Stream::ended at the end of the stream. A
// read error is returned as an error.
base::Expected<Stream> drain(int fd, char* buf, size_t bufSize, size_t* got) {
  *got = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf, bufSize);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return Stream::open;
    }
    if (n == 0) return Stream::ended;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return Stream::open;
    return platform::systemCallError("read", errno);
  }
}

constexpr int kOutputPipeSize = 1 << 20;
// Standard output is read a quarter of the pipe at a time: the program refills the pipe while
// the next piece of the buffer is faulted in (see faultInNextPiece).
constexpr size_t kOutputPiece = kOutputPipeSize / 4;
constexpr size_t kDroppedPiece = 64 * 1024;

// Memory fresh from the system is faulted in (and zeroed) page by page at its first write. Left
// to the read, that happens while the kernel holds the pipe, and the program cannot write into
// it meanwhile; done here, right after a read, it happens while the program refills the pipe.
// Only the piece that the next read fills is touched, so the memory held stays that of the
// output. Advice only: a system without it faults the pages in during the read, as before.
void faultInNextPiece(OutputBuffer& output) {
#ifdef MADV_POPULATE_WRITE
  static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto room = reinterpret_cast<uintptr_t>(output.room());
  const uintptr_t begin = (room + page - 1) & ~(page - 1);
  const uintptr_t end = (room + std::min(output.roomSize(), kOutputPiece)) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)output;
#endif
}

base::Error outOfMemory() { return platform::systemCallError("read", ENOMEM); }

int waitBudget(const WaitHook& beforeWait) { return beforeWait ? beforeWait() : -1; }

// A descriptor that becomes readable when process `pid` ends, so that its end can be waited
// for with a time limit; invalid where the system has none.
Fd processDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return Fd();
#endif
}

// Waits for the program to end and reaps it, calling `beforeWait` before every wait, also when
// the program has closed both streams and goes on running. Without a process descriptor, the
// waits with a limit look at the program now and then instead.
base::Error reap(pid_t pid, const WaitHook& beforeWait, int* status) {
  Fd ended = beforeWait ? processDescriptor(pid) : Fd();
  for (;;) {
    const int budget = waitBudget(beforeWait);
    const int flags = budget < 0 ? 0 : WNOHANG;
    if (ended.valid() && budget >= 0) {
      pollfd p{ended.get(), POLLIN, 0};
      const int n = ::poll(&p, 1, budget);
      if (n < 0 && errno != EINTR) return platform::systemCallError("poll", errno);
      if (n <= 0) continue;
    }
    const pid_t got = ::waitpid(pid, status, ended.valid() ? 0 : flags);
    if (got == pid) return {};
    if (got < 0 && errno != EINTR) return platform::systemCallError("wait", errno);
    if (got == 0 && budget > 0) ::poll(nullptr, 0, budget);
  }
}

}  // namespace

base::Expected<std::string> findProgramFile(const std::string& app) {
  if (app.find('/') != std::string::npos) {
    struct stat st;
    if (::stat(app.c_str(), &st) == 0) return app;
    if (errno == ENOENT || errno == ENOTDIR) return lookupError(app, "file does not exist");
    return lookupError(app, platform::systemErrorText(errno));
  }
  const char* pathValue = std::getenv("PATH");
  std::string_view rest = pathValue ? pathValue : "";
  while (true) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (base::path::posix::isAbs(dir)) {
      std::string candidate = base::path::posix::join(dir, app);
      if (isExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return lookupError(app, "executable file not found in %PATH%");
}

ProcessRun runProgram(const std::string& programFile, const std::string& app,
                      const std::vector<std::string>& words, const WaitHook& beforeWait) {
  ProcessRun run;
  Fd nullDevice(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!nullDevice.valid()) {
    run.error = platform::fileOpError("open", "/dev/null", errno);
    return run;
  }
  auto outPipe = makePipe();
  if (!outPipe) {
    run.error = outPipe.error();
    return run;
  }
  auto errPipe = makePipe();
  if (!errPipe) {
    run.error = errPipe.error();
    return run;
  }

  // Standard error is read into a piece of memory of the run's own and dropped; a buffer of this
  // size does not belong on the stack, which a parent may have limited to a few pages. Taken
  // before the program starts, so that running out of memory for it leaves nothing behind.
  std::unique_ptr<char[]> dropped(new char[kDroppedPiece]);

  SpawnActions actions;
  if (!actions.ok() || ::posix_spawn_file_actions_adddup2(actions.get(), nullDevice.get(), 0) != 0 ||
      ::posix_spawn_file_actions_adddup2(actions.get(), outPipe->write.get(), 1) != 0 ||
      ::posix_spawn_file_actions_adddup2(actions.get(), errPipe->write.get(), 2) != 0
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
      // Every descriptor of ours is close-on-exec already; this also covers ones that
      // libraries opened without the flag.
      || ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) != 0
#endif
  ) {
    run.error = platform::systemCallError("posix_spawn", ENOMEM);
    return run;
  }

  // This process ignores SIGPIPE and SIGXFSZ, and an ignored signal stays ignored across exec:
  // the tool gets the defaults back, as it would from a shell.
  SpawnAttributes attributes;
  if (!attributes.ok()) {
    run.error = platform::systemCallError("posix_spawn", ENOMEM);
    return run;
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(app.c_str()));
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, programFile.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  nullDevice.reset();
  outPipe->write.reset();
  errPipe->write.reset();
  if (rc != 0) {
    run.error = startError(programFile, platform::systemErrorText(static_cast<unsigned long>(rc)));
    return run;
  }

  // Whatever leaves this function from here on, an exception for memory included, leaves no
  // child behind: the pipes are closed (a program still writing then ends) and it is reaped.
  struct Reaper {
    pid_t pid;
    Fd* reads[2];
    ~Reaper() {
      if (pid < 0) return;
      for (Fd* f : reads) f->reset();
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  } reaper{pid, {&outPipe->read, &errPipe->read}};

  // Both streams are read in turn as data arrives, so the program never stalls on a full pipe.
  // A larger pipe for standard output means fewer turns; the kernel may refuse it.
  ::fcntl(outPipe->read.get(), F_SETPIPE_SZ, kOutputPipeSize);
  OutputBuffer& output = run.output;
  pollfd fds[2] = {{outPipe->read.get(), POLLIN, 0}, {errPipe->read.get(), POLLIN, 0}};
  int open = 2;
  while (open > 0 && !run.error) {
    if (::poll(fds, 2, waitBudget(beforeWait)) < 0) {
      if (errno == EINTR) continue;
      run.error = platform::systemCallError("poll", errno);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      if (i == 0 && !output.makeRoom(1)) {
        run.error = outOfMemory();
        break;
      }
      char* buf = i == 0 ? output.room() : dropped.get();
      size_t bufSize = i == 0 ? std::min(output.roomSize(), kOutputPiece) : kDroppedPiece;
      size_t got = 0;
      auto stream = drain(fds[i].fd, buf, bufSize, &got);
      if (i == 0) {
        output.added(got);
        if (got > 0) faultInNextPiece(output);
      }
      if (!stream) {
        run.error = stream.error();
        break;
      }
      if (*stream == Stream::ended) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Closing the read ends first lets a program still writing after a failure end.
  outPipe->read.reset();
  errPipe->read.reset();

  int status = 0;
  base::Error reaped = reap(pid, beforeWait, &status);
  reaper.pid = -1;
  if (base::Error err = reaped) {
    if (!run.error) run.error = err;
    return run;
  }
  if (run.error) return run;
  if (WIFEXITED(status)) {
    run.exitStatus = static_cast<uint32_t>(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    run.error = base::Error::failure(std::string("signal: ") + (name ? name : "unknown"));
  }
  return run;
}

}  // namespace toolrun
