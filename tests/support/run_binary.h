#pragma once
// Running the built binary (or any program) from a test: exact environment, working directory,
// standard input, captured output and a guard against hangs.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/sandbox.h"
#include "support/wait.h"

namespace ravlo::test {

using Environment = std::map<std::string, std::string>;

struct Invocation {
  std::vector<std::string> args = {};  // after the program name
  std::string program = RAVLO_BINARY;
  std::string cwd = {};                               // empty: the test's current folder
  Environment env = {};                               // the child's whole environment
  std::optional<std::string> stdin_text = {};         // nothing: an empty pipe, never a terminal
  std::chrono::milliseconds time_limit = kHangGuard;  // a hung child is killed, the test fails
  std::optional<std::string> stdout_file = {};  // standard output opened on it (say /dev/full)
  bool stdout_closed = false;                   // standard output a pipe nobody reads
};

struct RunResult {
  int status = -1;  // the exit code, or -N for a child ended by signal N
  std::string out = {};
  std::string err = {};
};

// PATH of the system folders and HOME, nothing else.
Environment base_environment(const std::string& home);

RunResult run_binary(const Invocation& call);

// Starts `call` (its stdin_text and time_limit unused) in its own process group with the given
// descriptors as its standard streams; -1 (and a test failure) when it cannot start.
pid_t start_process(const Invocation& call, int stdin_fd, int stdout_fd, int stderr_fd);
// Waits for `pid`: its exit code, or -N when signal N ended it.
int wait_status(pid_t pid);

// A ravlo binary that a memory limit can be put on: AddressSanitizer reserves more address space
// than any limit leaves, and ends the process on an allocation it cannot make instead of
// throwing, so a sanitised suite limits the plain build that scripts/test makes beside it
// (RAVLO_PLAIN_BINARY); none when there is no such build.
std::optional<std::string> limitable_binary();

// RAVLO_BINARY with `args`, run in `dir` with the base environment and HOME at `dir`/home.
Invocation ravlo_invocation(const TempDir& dir, std::vector<std::string> args);

// Runs ravlo_invocation(dir, args) with `stdin_text` and the base environment plus `extra_env`.
RunResult run_ravlo(const TempDir& dir, std::vector<std::string> args,
                    std::optional<std::string> stdin_text = std::nullopt,
                    const Environment& extra_env = {});

}  // namespace ravlo::test
