#pragma once

#include <signal.h>
#include <spawn.h>

namespace brinvale::app {

// The spawn attributes and file actions of one start, released when it goes away. A child
// starts with SIGPIPE at its default and no signal blocked, whatever the application has set
// for itself, and in a process group of its own when `own_group` is set.
class SpawnSetup {
 public:
  explicit SpawnSetup(bool own_group) {
    ::posix_spawnattr_init(&attr_);
    ::posix_spawn_file_actions_init(&actions_);
    sigset_t defaults;
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);
    sigset_t no_mask;
    ::sigemptyset(&no_mask);
    ::posix_spawnattr_setsigdefault(&attr_, &defaults);
    ::posix_spawnattr_setsigmask(&attr_, &no_mask);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (own_group) {
      flags |= POSIX_SPAWN_SETPGROUP;
      ::posix_spawnattr_setpgroup(&attr_, 0);
    }
    ::posix_spawnattr_setflags(&attr_, flags);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace brinvale::app
