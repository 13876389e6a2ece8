// POSIX only: finding and running the tool with posix_spawn and a poll loop over two pipes.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/activity.h"
#include "platform/path.h"
#include "platform/system_error.h"
#include "toolrun/process.h"

extern char** environ;

namespace toolrun {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

Expected<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return Error::failure("pipe: " + platform::systemErrorText(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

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

bool isExecutableFile(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0 &&
         ::access(p.c_str(), X_OK) == 0;
}

// Reads what is there into `buf`, its count in `got`; false at the end of the stream. A read
// error is returned as an error.
Expected<bool> drain(int fd, char* buf, size_t bufSize, size_t* got) {
  *got = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf, bufSize);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return true;
    return Error::failure("read: " + platform::systemErrorText(errno));
  }
}

constexpr size_t kHugePage = size_t{2} << 20;
constexpr int kOutputPipeSize = 1 << 20;

// Asks for huge pages on the whole huge pages inside [p, p + size). With 4 KiB pages, faulting
// fresh memory in costs far more than the bytes written into it; the advice is only advice.
void adviseHugePages(char* p, size_t size) {
  auto begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
  auto end = (reinterpret_cast<uintptr_t>(p) + size) & ~uintptr_t{kHugePage - 1};
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// A block of anonymous memory of its own mapping. Blocks of huge page size and above start on a
// huge page boundary, so that every huge page of them can be one.
class Block {
 public:
  explicit Block(size_t size) : size_(size) {
    const size_t slack = size >= kHugePage ? kHugePage : 0;
    void* m = ::mmap(nullptr, size + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    char* base = static_cast<char*>(m);
    if (slack == 0) {
      data_ = base;
      return;
    }
    auto aligned = (reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
    data_ = reinterpret_cast<char*>(aligned);
    const size_t lead = static_cast<size_t>(data_ - base);
    if (lead > 0) ::munmap(base, lead);
    if (slack - lead > 0) ::munmap(data_ + size, slack - lead);
    adviseHugePages(data_, size);
  }
  Block(Block&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        used_(std::exchange(o.used_, 0)) {}
  Block& operator=(Block&&) = delete;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { release(); }

  char* data() const { return data_; }
  size_t used() const { return used_; }
  char* freeSpace() const { return data_ + used_; }
  size_t freeSize() const { return size_ - used_; }
  void added(size_t n) { used_ += n; }

  /// Gives the first `n` used bytes back to the system: `n` is a multiple of the page size.
  void dropFront(size_t n) {
    ::munmap(data_, n);
    data_ += n;
    size_ -= n;
    used_ -= n;
  }

  /// Gives the whole block back to the system.
  void release() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = used_ = 0;
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t used_ = 0;
};

// A stream's bytes as they arrive. They are read straight into blocks of doubling size (first a
// small one for the usual short output), so growing never copies; at the end they are copied
// once into the string, each piece given back as soon as it is copied, so memory stays near the
// output's size rather than twice it.
class Collector {
 public:
  /// Room for the next read, never empty.
  std::pair<char*, size_t> room() {
    if (blocks_.empty() || blocks_.back().freeSize() == 0) {
      const size_t size =
          blocks_.empty() ? kFirstBlock
                          : std::clamp<size_t>(total_ & ~(kHugePage - 1), kHugePage, kLargestBlock);
      blocks_.emplace_back(size);
    }
    return {blocks_.back().freeSpace(), blocks_.back().freeSize()};
  }
  void added(size_t n) {
    blocks_.back().added(n);
    total_ += n;
  }

  /// All the bytes collected, in order; the collector is left empty.
  std::string take() {
    std::string out;
    if (total_ == 0) return out;
    out.reserve(total_);
    adviseHugePages(out.data(), total_);
    for (Block& b : blocks_) {
      while (b.used() > kHugePage) {
        out.append(b.data(), kHugePage);
        b.dropFront(kHugePage);
      }
      out.append(b.data(), b.used());
      b.release();
    }
    blocks_.clear();
    total_ = 0;
    return out;
  }

 private:
  static constexpr size_t kFirstBlock = size_t{64} << 10;
  static constexpr size_t kLargestBlock = size_t{64} << 20;
  std::vector<Block> blocks_;
  size_t total_ = 0;
};

}  // namespace

Expected<std::string> findProgramFile(const std::string& app) {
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
    if (path::posix::isAbs(dir)) {
      std::string candidate = path::posix::join(dir, app);
      if (isExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return lookupError(app, "executable file not found in $PATH");
}

ProcessRun runProgram(const std::string& programFile, const std::string& app,
                      const std::vector<std::string>& words) {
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

  SpawnActions actions;
  if (!actions.ok() ||
      ::posix_spawn_file_actions_adddup2(actions.get(), nullDevice.get(), 0) != 0 ||
      ::posix_spawn_file_actions_adddup2(actions.get(), outPipe->write.get(), 1) != 0 ||
      ::posix_spawn_file_actions_adddup2(actions.get(), errPipe->write.get(), 2) != 0
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
      // Every descriptor of ours is close-on-exec already; this also covers ones that
      // libraries opened without the flag.
      || ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) != 0
#endif
  ) {
    run.error = Error::failure("posix_spawn: " + platform::systemErrorText(ENOMEM));
    return run;
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(app.c_str()));
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, programFile.c_str(), actions.get(), nullptr, argv.data(), environ);
  nullDevice.reset();
  outPipe->write.reset();
  errPipe->write.reset();
  if (rc != 0) {
    run.error = startError(programFile, platform::systemErrorText(static_cast<unsigned long>(rc)));
    return run;
  }

  // Both streams are read in turn as data arrives, so the program never stalls on a full pipe.
  // A larger pipe for standard output means fewer turns; the kernel may refuse it.
  ::fcntl(outPipe->read.get(), F_SETPIPE_SZ, kOutputPipeSize);
  Collector output;
  std::vector<char> dropped(64 * 1024);
  pollfd fds[2] = {{outPipe->read.get(), POLLIN, 0}, {errPipe->read.get(), POLLIN, 0}};
  int open = 2;
  while (open > 0 && !run.error) {
    // Woken now and then while a live activity line counts the time the tool runs.
    activity::tick();
    if (::poll(fds, 2, activity::waitMilliseconds()) < 0) {
      if (errno == EINTR) continue;
      run.error = Error::failure("poll: " + platform::systemErrorText(errno));
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      auto [buf, bufSize] = i == 0 ? output.room() : std::pair(dropped.data(), dropped.size());
      size_t got = 0;
      auto more = drain(fds[i].fd, buf, bufSize, &got);
      if (i == 0) output.added(got);
      if (!more) {
        run.error = more.error();
        break;
      }
      if (!*more) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Closing the read ends first lets a program still writing after a read failure end.
  outPipe->read.reset();
  errPipe->read.reset();
  run.output = output.take();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno == EINTR) continue;
    if (!run.error) run.error = Error::failure("wait: " + platform::systemErrorText(errno));
    return run;
  }
  if (run.error) return run;
  if (WIFEXITED(status)) {
    run.exitStatus = static_cast<uint32_t>(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    run.error = Error::failure(std::string("signal: ") + (name ? name : "unknown"));
  }
  return run;
}

}  // namespace toolrun
