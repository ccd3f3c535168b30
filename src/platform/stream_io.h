#pragma once
// Reading and writing descriptors, each against an optional deadline on the monotonic clock: a
// non-blocking one is waited for until then (one a program that shares it with us made so, or a
// pipe of ours).
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/fd.h"

namespace ravlo::platform {

inline constexpr std::string_view kDeadlinePassed = "deadline passed";

struct IoError {
  enum class Kind { kOs, kDeadline };
  Kind kind = Kind::kOs;
  std::string message;  // the operating system's text, or kDeadlinePassed
  int errnum = 0;  // the failed call's errno (EPIPE: nobody reads any more), when there was one

  static IoError os(int errnum);
  static IoError deadline() { return {Kind::kDeadline, std::string(kDeadlinePassed)}; }
};

template <class T>
using IoResult = std::expected<T, IoError>;

// The time left until `deadline` as a poll(2) time-out: -1 for none, rounded up to whole
// milliseconds so that a poll never wakes just before it.
int poll_timeout_ms(Deadline deadline);

// Sets O_NONBLOCK on our end of a pipe; true on success.
bool set_nonblocking(int fd);

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT), or until the deadline has passed.
IoResult<void> wait_until_ready(int fd, short events, Deadline deadline);

// Reads what there is, at most `room` bytes into `into`, retrying interrupted reads: the count
// read, 0 at the end.
IoResult<std::size_t> read_some(int fd, char* into, std::size_t room, Deadline deadline = {});

// Writes every byte, retrying partial and interrupted writes. A write that accepts nothing is an
// error, and so is a reader that has gone (EPIPE).
IoResult<void> write_all(int fd, std::string_view data, Deadline deadline = {});

// A buffered reader of lines from a descriptor: one it owns (a child's output), or one it only
// borrows (standard input, whose blocking mode belongs to the file description it shares with
// the parent). A closed descriptor reads as an empty stream, as a pipe whose writer is gone.
class LineReader {
 public:
  // The least that one read asks for; a line longer than what is buffered asks for as much again.
  static constexpr std::size_t kChunk = 64 * 1024;

  LineReader() = default;
  explicit LineReader(Fd fd) : owned_(std::move(fd)) {}
  static LineReader borrowing(int fd);

  // The bytes up to and including the next '\n'; at end of stream the rest without one, and
  // then the empty text. A line already buffered is given even when the deadline has passed;
  // bytes read before a failure stay buffered for the next call.
  IoResult<std::string> read_line(Deadline deadline);

  // Reads past the line being read (one too long for memory), keeping nothing of it; the lines
  // after it stay.
  IoResult<void> skip_line(Deadline deadline);

  // Closes an owned descriptor; later reads give end of stream after what is buffered.
  void close();

 private:
  std::string take(std::size_t length);
  // Appends one read to the buffer; false at the end of the stream.
  IoResult<bool> fill(Deadline deadline);

  int fd() const { return owned_ ? owned_.get() : borrowed_; }

  Fd owned_;
  int borrowed_ = -1;
  std::string buffer_;
  std::size_t start_ = 0;    // first unread byte of buffer_
  std::size_t scanned_ = 0;  // bytes after start_ known to hold no '\n'
};

}  // namespace ravlo::platform
