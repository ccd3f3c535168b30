#pragma once
// A child spoken to in lines over its standard input and output (an MCP server), whose
// standard error a thread of the session's drains and discards.
//
// However the session ends, the child is reaped by then, its whole process group with it:
//  - `kill_and_reap`: we have what we came for; the group is killed at once.
//  - `abandon` (also what the destructor does): nothing more is wanted of it (a failure, or the
//    caller's deadline). Our ends of its pipes close, the group is asked to terminate and is
//    killed after a short grace. So a long-running process leaves no server behind per call.
// Either way the drain thread is stopped and joined once the child is reaped: whatever still
// holds standard error open then has left the group, and must not keep a thread and a
// descriptor of ours for good.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/drain.h"
#include "platform/process.h"
#include "platform/stream_io.h"
#include "util/result.h"

namespace ravlo::platform {

// How long an abandoned child has to end on SIGTERM before it is killed.
inline constexpr std::chrono::milliseconds kAbandonGrace{150};

class ChildSession {
 public:
  // Takes over the child and starts the drain thread on its standard error.
  static Result<ChildSession> start(Child child);

  ChildSession(ChildSession&&) noexcept = default;
  ChildSession& operator=(ChildSession&& other) noexcept;
  ChildSession(const ChildSession&) = delete;
  ChildSession& operator=(const ChildSession&) = delete;
  ~ChildSession() { abandon(); }

  pid_t pid() const { return pid_; }

  // One whole message to the child's standard input.
  IoResult<void> write(std::string_view bytes, Deadline deadline);
  // The next line of the child's standard output (see LineReader::read_line).
  IoResult<std::string> read_line(Deadline deadline) { return reader_.read_line(deadline); }

  void kill_and_reap();
  void abandon();

 private:
  ChildSession() = default;
  void close_streams();

  Child child_;
  pid_t pid_ = -1;
  Fd in_;
  LineReader reader_;
  Drain drain_;
};

}  // namespace ravlo::platform
