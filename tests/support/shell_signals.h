#pragma once
// POSIX only: the signal state that a shell gives a program it starts, for the tests' children:
// every disposition at its default and no signal blocked. A test process may have inherited
// other ones (a runner that ignores SIGPIPE or SIGXFSZ, say), and an ignored signal stays
// ignored across exec: handed on, it would hide what the program does about it itself.

#include <signal.h>
#include <spawn.h>

namespace shell_signals {

/// The signals a process can set a disposition for.
inline sigset_t settable() {
  sigset_t all;
  sigemptyset(&all);
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) sigaddset(&all, s);
  return all;
}

/// For a child between fork and exec: defaults everywhere, nothing blocked.
inline void resetAfterFork() {
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

/// Spawn attributes that do the same, with `flags` (POSIX_SPAWN_SETPGROUP, ...) added.
class SpawnAttributes {
 public:
  explicit SpawnAttributes(short flags = 0) {
    ::posix_spawnattr_init(&attr_);
    const sigset_t all = settable();
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attr_, &all);
    ::posix_spawnattr_setsigmask(&attr_, &none);
    ::posix_spawnattr_setflags(&attr_, static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

}  // namespace shell_signals
