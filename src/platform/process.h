#pragma once
// Child processes: started with an argument vector (never through a shell), an environment
// map laid over the inherited environment, and three pipes. One poll loop serves the waiting.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fd.h"
#include "platform/result.h"

namespace ravlo::platform {

struct SpawnError {
  bool not_found = false;  // the program does not exist (ENOENT)
  std::string message;     // the operating system's text
};

// A started child. Move-only; a Child that is destroyed unreaped is killed and reaped.
class Child {
 public:
  Child() = default;
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  ~Child();

  pid_t pid() const { return pid_; }
  Fd& in() { return in_; }
  Fd& out() { return out_; }
  Fd& err() { return err_; }

  // SIGKILL (errors ignored), then wait for the exit.
  void kill_and_reap();
  // Blocks until the child exits; its status as `exit_status` gives it.
  Result<int> wait();

 private:
  friend std::expected<Child, SpawnError> spawn(const std::vector<std::string>&, const EnvMap&);
  pid_t pid_ = -1;
  Fd pidfd_;
  Fd in_, out_, err_;
};

// Starts argv[0] (searched on PATH when it holds no '/') with argv[1..] as its arguments; every
// entry of `env` is set on top of the inherited environment.
std::expected<Child, SpawnError> spawn(const std::vector<std::string>& argv, const EnvMap& env);

// The exit status of a child: its exit code 0-255, or -N when signal N ended it.
int exit_status_of(int wait_status);

// The outcome of feeding and draining one child (see `communicate`).
struct CommandOutput {
  bool timed_out = false;
  std::string out, err;     // raw bytes
  Result<int> status = 0;   // exit status, or the text of a failed wait
};

// Writes `input` to the child's standard input and closes it (a write error only ends the
// writing), drains standard output and standard error, and awaits the exit, all at once in one
// poll loop, until `deadline`. When the deadline comes first the I/O is abandoned, the child is
// killed and reaped, and the result is timed out.
CommandOutput communicate(Child& child, std::string_view input, Deadline deadline);

}  // namespace ravlo::platform
