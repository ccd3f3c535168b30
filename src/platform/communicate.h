#pragma once
// Feeding one child its input and collecting its output, all in one poll loop.
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/fill_watch.h"
#include "platform/process.h"
#include "util/result.h"

namespace ravlo::platform {

struct CommandOutput {
  bool timed_out = false;
  std::string out, err;    // raw bytes; empty when timed out
  std::optional<bool> out_valid_utf8;  // whether `out` is UTF-8, when checked as it came in
  Result<int> status = 0;  // exit status, or the text of a failed wait
};

// What must be in place before a child can have the whole of its input: until it opens, the
// input's last byte is held back. `ready_fd` becomes readable once it may open; `open` then runs
// in the loop, before that byte is written. A child that stops reading first never has it opened.
class InputGate {
 public:
  virtual ~InputGate() = default;
  virtual int ready_fd() const = 0;
  virtual void open() = 0;
};

// Writes `input` to the child's standard input and then closes it (a write error, such as a
// child that exited without reading, only ends the writing), drains standard output and
// standard error (a read error ends that stream), and reaps the child, all at once, until
// `deadline` (none: no limit). The I/O completes when both outputs have ended and the child
// has exited. When the deadline comes first, our ends are closed, the child is killed and
// reaped, and the result is timed out. Streams already closed by the caller are skipped (an
// absent output reads as empty). `out_buffer` is storage to reuse for the standard output: its
// contents are dropped, its capacity kept when it holds the input's size. Most of a large
// input is handed to the pipe by reference, its last pipeful as copies: once the writing has
// ended (all written, or the child gone) nothing refers to `input` any more. After a time-out
// it may: a process the child started and that keeps its input open could read later contents
// of that storage. `watch`, when given, is told as the standard output fills; it is stopped
// before that buffer moves, and when the output is not handed back (a time-out, an error).
// `gate`, when given, holds back the input's last byte until it opens.
CommandOutput communicate(Child& child, std::string_view input, Deadline deadline,
                          std::string out_buffer = {}, FillWatch* watch = nullptr,
                          InputGate* gate = nullptr);

}  // namespace ravlo::platform
