#pragma once
// A long-running server's standard streams: lines read from a blocking descriptor that the
// process shares with its parent, and whole writes that outlast interruptions.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace ravlo::platform {

// Lines of a descriptor that stays open and is not owned (standard input). It is read as it
// is: its blocking mode belongs to the file description it shares with the parent.
class InputLines {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  explicit InputLines(int fd) : fd_(fd) {}

  // The next line without its "\n" and a "\r" right before it; a last line without a line
  // feed is a line too. Nothing at the end of the stream. A line that is not valid UTF-8
  // fails with kNotUtf8, a failed read with the operating system's text. A line too long for
  // memory fails with kOutOfMemory once the rest of it has been read past: the next call
  // gives the line after it.
  Result<std::optional<std::string>> next();

 private:
  // Appends one read to pending_; false at the end of the stream.
  Result<bool> fill();
  // The line [start_, end) out of pending_; the next one begins at `next_start`.
  std::string take(std::size_t end, std::size_t next_start);
  Result<std::optional<std::string>> next_in_memory();
  // Drops what is pending and reads past the rest of the current line.
  Result<void> skip_line();

  int fd_;
  std::string pending_;      // bytes read; those from start_ on are not handed out yet
  std::size_t start_ = 0;
  std::size_t scanned_ = 0;  // pending_ up to here holds no '\n' after start_
  bool ended_ = false;
};

// Writes every byte, retrying partial and interrupted writes and waiting for room on a
// non-blocking descriptor. A write that accepts nothing is an error.
Result<void> write_all_waiting(int fd, std::string_view data);

}  // namespace ravlo::platform
