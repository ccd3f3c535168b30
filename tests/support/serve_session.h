#pragma once
// A long-lived child (normally `ravlo serve`) whose standard streams the test holds: requests
// are written while responses are read, so that a burst never deadlocks on full pipes. Its
// standard error goes to a file. Also small readers of /proc for leak checks.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/run_binary.h"

namespace ravlo::test {

class ServeSession {
 public:
  // Starts `call.program` with `call.args`, `call.cwd` and exactly `call.env`.
  explicit ServeSession(const Invocation& call);
  ~ServeSession();  // a child still running is killed with its process group
  ServeSession(const ServeSession&) = delete;
  ServeSession& operator=(const ServeSession&) = delete;

  pid_t pid() const { return pid_; }

  // Writes all of `bytes`, reading responses meanwhile. False when the child stopped reading
  // (closed its input, or took nothing for a minute: a large request may take longer whole).
  bool send(std::string_view bytes);
  // The next response line without its line feed, or nothing when the output stood still for
  // `limit` (or ended).
  std::optional<std::string> next_line(std::chrono::milliseconds limit = kHangGuard);
  // One line out, one line back; a missing answer fails the test and gives "".
  std::string request(std::string_view line);

  void close_input();
  // Closes our read end of the child's standard output: its writes fail from then on.
  void close_output();
  // Closes the input, reads the output to its end (kept for `rest`), waits for the exit and
  // gives its status; a child that does not end within `limit` is killed (status -9).
  int finish(std::chrono::milliseconds limit = kHangGuard);

  // Output read but not yet taken as lines.
  const std::string& rest() const { return buffer_; }
  std::string err() const;

 private:
  bool pump(int timeout_ms, std::string_view* pending);  // one poll round; true when bytes moved
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool exited_ = false;
  std::string buffer_;
  TempDir scratch_;
};

// Open descriptors of a process (entries of /proc/PID/fd).
std::size_t open_descriptors(pid_t pid);
// Processes whose parent is `pid`, zombies included.
std::size_t child_processes(pid_t pid);
// VmRSS of a process in KiB.
std::size_t resident_kib(pid_t pid);

}  // namespace ravlo::test
