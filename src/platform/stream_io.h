#pragma once
// Reading and writing pipes against a deadline on the monotonic clock.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/fd.h"

namespace ravlo::platform {

struct IoError {
  enum class Kind { kOs, kDeadline };
  Kind kind = Kind::kOs;
  std::string message;  // the operating system's text, or kDeadlinePassed
};

inline constexpr std::string_view kDeadlinePassed = "deadline passed";

template <class T>
using IoResult = std::expected<T, IoError>;

// The time left until `deadline` as a poll(2) time-out: -1 for none, rounded up to whole
// milliseconds so that a poll never wakes just before it.
int poll_timeout_ms(Deadline deadline);

// Sets O_NONBLOCK on our end of a pipe; true on success.
bool set_nonblocking(int fd);

// Writes every byte to a non-blocking descriptor, waiting for room until `deadline`. A write
// that accepts nothing, or a closed reader (EPIPE), is an error.
IoResult<void> write_all_until(int fd, std::string_view data, Deadline deadline);

// A buffered reader of lines from a non-blocking descriptor that it owns.
class LineReader {
 public:
  LineReader() = default;
  explicit LineReader(Fd fd) : fd_(std::move(fd)) {}

  // The bytes up to and including the next '\n'; at end of stream the rest without one, and
  // then the empty text. A line already buffered is given even when the deadline has passed;
  // bytes read before a failure stay buffered for the next call.
  IoResult<std::string> read_line(Deadline deadline);

  // Closes the descriptor; later reads give end of stream after what is buffered.
  void close() { fd_.reset(); }

 private:
  std::string take(std::size_t length);

  Fd fd_;
  std::string buffer_;
  std::size_t start_ = 0;    // first unread byte of buffer_
  std::size_t scanned_ = 0;  // bytes after start_ known to hold no '\n'
};

}  // namespace ravlo::platform
