/*
 * Descriptor I/O bounded by an optional deadline. poll_timeout_ms turns the deadline into a poll
 * timeout, and wait_until_ready polls until the descriptor is ready or the deadline passes.
 * read_some and write_all retry EINTR and wait on EAGAIN. LineReader splits reads into lines,
 * keeping unread bytes in buffer_ from start_ on, with scanned_ marking how far past start_ no
 * '\n' was found.
 */
#include "platform/stream_io.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <utility>

#include "platform/fs.h"

namespace ravlo::platform {
namespace {

bool would_block(int errnum) { return errnum == EAGAIN || errnum == EWOULDBLOCK; }

}  // namespace

IoError IoError::os(int errnum) { return {Kind::kOs, os_error(errnum), errnum}; }

// No deadline waits forever (-1), a passed one polls once (0), and the rest is rounded up so poll
// never wakes early: 1.2 ms left gives 2. The result is clamped to INT_MAX.
int poll_timeout_ms(Deadline deadline) {
  if (!deadline) return -1;
  auto left = *deadline - now_instant();
  if (left <= Instant::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

bool set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

IoResult<void> wait_until_ready(int fd, short events, Deadline deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    int n = ::poll(&entry, 1, poll_timeout_ms(deadline));
    if (n > 0) return {};
    if (n < 0 && errno != EINTR) return std::unexpected(IoError::os(errno));
    // A timeout that comes before the deadline by this clock polls again for what is left.
    if (n == 0 && deadline && now_instant() >= *deadline)
      return std::unexpected(IoError::deadline());
  }
}

// 0 means end of stream; waiting on an empty non-blocking descriptor counts against the deadline.
IoResult<std::size_t> read_some(int fd, char* into, std::size_t room, Deadline deadline) {
  for (;;) {
    ssize_t n = ::read(fd, into, room);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (would_block(errno)) {
      if (auto ready = wait_until_ready(fd, POLLIN, deadline); !ready)
        return std::unexpected(ready.error());
    } else if (errno != EINTR) {
      return std::unexpected(IoError::os(errno));
    }
  }
}

IoResult<void> write_all(int fd, std::string_view data, Deadline deadline) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (n == 0) {
      return std::unexpected(IoError{IoError::Kind::kOs, "failed to write whole buffer"});
    } else if (would_block(errno)) {
      if (auto ready = wait_until_ready(fd, POLLOUT, deadline); !ready) return ready;
    } else if (errno != EINTR) {
      return std::unexpected(IoError::os(errno));
    }
  }
  return {};
}

// The reader only borrows `fd`: owned_ stays empty and close() just forgets it.
LineReader LineReader::borrowing(int fd) {
  LineReader reader;
  reader.borrowed_ = fd;
  return reader;
}

void LineReader::close() {
  owned_.reset();
  borrowed_ = -1;
}

// A line of at most half the unread bytes is copied out. A longer one takes the buffer's storage:
// with 10 unread bytes, length 4 is copied and length 8 moves the buffer. scanned_ resets because
// the search restarts at the new start_.
std::string LineReader::take(std::size_t length) {
  scanned_ = 0;
  if (length <= (buffer_.size() - start_) / 2) {
    std::string line = buffer_.substr(start_, length);
    start_ += length;
    return line;
  }
  // Most of what is buffered: the buffer becomes the line, and only what follows it is copied.
  std::string rest = buffer_.substr(start_ + length);
  // The consumed prefix goes first, so the line starts at index 0 before resize trims its tail.
  buffer_.erase(0, start_);
  start_ = 0;
  std::string line = std::exchange(buffer_, std::move(rest));
  line.resize(length);
  return line;
}

IoResult<bool> LineReader::fill(Deadline deadline) {
  // Compacts once at least half is consumed: start_ 600 of 1000 drops those 600 bytes.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {  // keep the buffer from creeping
    buffer_.erase(0, start_);
    start_ = 0;
  }
  // Reads at least kChunk bytes, and as much as is unread, so a long line takes few reads.
  const std::size_t old = buffer_.size(), room = std::max(kChunk, old - start_);
  IoResult<std::size_t> got = 0;
  // The lambda's return sets the final size, so a failed or empty read leaves the buffer at its
  // old size.
  buffer_.resize_and_overwrite(old + room, [&](char* data, std::size_t) {
    got = read_some(fd(), data + old, room, deadline);
    return old + got.value_or(0);
  });
  if (got && *got > 0) return true;
  // End of stream (0 bytes, or a closed descriptor) closes the reader, and read_line and skip_line
  // then finish with what is buffered.
  if (got || got.error().errnum == EBADF) {
    close();  // end of stream
    return false;
  }
  return std::unexpected(got.error());
}

IoResult<std::string> LineReader::read_line(Deadline deadline) {
  for (;;) {
    // Bytes already searched are not searched again.
    auto newline = buffer_.find('\n', start_ + scanned_);
    // The line keeps its '\n'.
    if (newline != std::string::npos) return take(newline + 1 - start_);
    scanned_ = buffer_.size() - start_;
    // After the end, the rest is the last line, and an empty string is returned once nothing is
    // left.
    if (fd() < 0) return take(scanned_);
    if (auto more = fill(deadline); !more) return std::unexpected(more.error());
  }
}

IoResult<void> LineReader::skip_line(Deadline deadline) {
  for (;;) {
    auto newline = buffer_.find('\n', start_ + scanned_);
    if (newline != std::string::npos) {
      // Drops everything through the line feed; shrink_to_fit frees storage grown for the long
      // line.
      buffer_.erase(0, newline + 1);
      buffer_.shrink_to_fit();
      start_ = scanned_ = 0;
      return {};
    }
    std::string().swap(buffer_);  // nothing of this line is kept
    start_ = scanned_ = 0;
    if (fd() < 0) return {};
    if (auto more = fill(deadline); !more) return std::unexpected(more.error());
  }
}

}  // namespace ravlo::platform
