#pragma once
// A child spoken to in lines over its standard input and output (an MCP server), whose
// standard error a detached thread drains and discards.
//
// Exactly one waitpid per child, whichever way the session ends:
//  - `kill_and_reap`: the session kills and reaps the child itself; the drain thread then
//    only waits for standard error to end.
//  - `abandon` (also what the destructor does): our ends of standard input and output are
//    closed and the child is left to end by itself; the drain thread reaps it once its
//    standard error has ended, so a long-running process never collects zombies.
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "platform/result.h"
#include "platform/stream_io.h"

namespace ravlo::platform {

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
  struct Shared;
  ChildSession() = default;
  static void drain_then_reap(std::shared_ptr<Shared> shared, Fd err);
  void close_streams();

  std::shared_ptr<Shared> shared_;  // null once the session has ended
  pid_t pid_ = -1;
  Fd in_;
  LineReader reader_;
};

}  // namespace ravlo::platform
