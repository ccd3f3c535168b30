#pragma once
// Child processes: started with an argument vector (never through a shell), an environment
// map laid over the inherited environment, and three pipes.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/exit_watch.h"
#include "platform/fd.h"
#include "util/result.h"

namespace ravlo::platform {

struct SpawnError {
  bool not_found = false;  // the program does not exist (ENOENT)
  std::string message;     // the operating system's text
};

// A started child and our ends of its standard input, output and error. Move-only. Exactly one
// wait reaps it; a Child destroyed unreaped is killed and reaped, so none is left a zombie. The
// child leads a process group of its own, and killing it kills that group.
class Child {
 public:
  Child() = default;
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  bool reaped() const { return pid_ < 0 || reaped_; }
  Fd& in() { return in_; }
  Fd& out() { return out_; }
  Fd& err() { return err_; }
  // Readable once the child has exited; -1 after it was reaped.
  int exit_fd() const { return reaped() ? -1 : watch_.fd(); }

  // Blocks until the child exits and reaps it: its exit status (see `exit_status_of`) or the
  // wait's error text. A second call gives the first result again.
  Result<int> wait();
  // SIGKILL to its group (errors ignored), then `wait`.
  void kill_and_reap();
  // SIGTERM to its group; what has not ended after `grace`, the child or the rest of its group,
  // is killed; then `wait`.
  void terminate_and_reap(std::chrono::milliseconds grace);

 private:
  friend std::expected<Child, SpawnError> spawn(const std::vector<std::string>&, const EnvMap&,
                                                ExitWatch::Kind);
  pid_t pid_ = -1;
  bool reaped_ = false;
  Result<int> status_ = 0;
  ExitWatch watch_;
  Fd in_, out_, err_;
};

// Starts argv[0] (searched on this process's PATH when it holds no '/') with argv[1..] as its
// arguments, in a new process group that it leads. The child inherits this process's
// environment with every entry of `env` set on top; its standard streams are pipes, and it
// inherits no other descriptor of ours. `watch` chooses how the exit is observed (tests force
// the thread fall-back).
std::expected<Child, SpawnError> spawn(const std::vector<std::string>& argv, const EnvMap& env,
                                       ExitWatch::Kind watch = ExitWatch::Kind::kPidfd);

// The exit status of a child: its exit code 0-255, or -N when signal N ended it.
int exit_status_of(int wait_status);

}  // namespace ravlo::platform
