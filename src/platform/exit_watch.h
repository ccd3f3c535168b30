#pragma once
// A descriptor that becomes readable once a child has exited, without reaping it, so that one
// poll loop can wait for the exit beside the child's pipes.
#include <sys/types.h>

#include <thread>

#include "platform/fd.h"
#include "util/result.h"

namespace ravlo::platform {

class ExitWatch {
 public:
  enum class Kind {
    kPidfd,   // a pidfd; falls back to kThread where the kernel has none
    kThread,  // a helper thread waits (without reaping) and then closes a pipe
  };

  // `pid` must be an unreaped child of this process.
  static Result<ExitWatch> open(pid_t pid, Kind preferred);

  ExitWatch() = default;
  ExitWatch(ExitWatch&&) noexcept = default;
  ExitWatch& operator=(ExitWatch&&) noexcept;
  ExitWatch(const ExitWatch&) = delete;
  ExitWatch& operator=(const ExitWatch&) = delete;
  ~ExitWatch();

  int fd() const { return fd_.get(); }

  // Call before reaping the child. A helper thread is joined (which waits for the exit), so it
  // never waits on a pid that may already belong to another process.
  void settle();

 private:
  Fd fd_;
  std::thread helper_;
};

}  // namespace ravlo::platform
