#include "platform/stream_io.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <utility>

#include "platform/fs.h"

namespace ravlo::platform {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

IoError os_failure(int errnum) { return {IoError::Kind::kOs, os_error(errnum)}; }
IoError deadline_failure() { return {IoError::Kind::kDeadline, std::string(kDeadlinePassed)}; }

// Waits until `fd` is ready for `events` or the deadline passes.
IoResult<void> await_ready(int fd, short events, Deadline deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    int n = ::poll(&entry, 1, poll_timeout_ms(deadline));
    if (n > 0) return {};
    if (n < 0 && errno != EINTR) return std::unexpected(os_failure(errno));
    if (n == 0 && deadline && now_instant() >= *deadline)
      return std::unexpected(deadline_failure());
  }
}

}  // namespace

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

IoResult<void> write_all_until(int fd, std::string_view data, Deadline deadline) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (n == 0) {
      return std::unexpected(IoError{IoError::Kind::kOs, "failed to write whole buffer"});
    } else if (errno == EAGAIN) {
      if (auto ready = await_ready(fd, POLLOUT, deadline); !ready) return ready;
    } else if (errno != EINTR) {
      return std::unexpected(os_failure(errno));
    }
  }
  return {};
}

std::string LineReader::take(std::size_t length) {
  scanned_ = 0;
  if (length <= (buffer_.size() - start_) / 2) {
    std::string line = buffer_.substr(start_, length);
    start_ += length;
    return line;
  }
  // Most of what is buffered: the buffer becomes the line, and only what follows it is copied.
  buffer_.erase(0, start_);
  start_ = 0;
  std::string rest = buffer_.substr(length);
  std::string line = std::exchange(buffer_, std::move(rest));
  line.resize(length);
  return line;
}

IoResult<std::string> LineReader::read_line(Deadline deadline) {
  for (;;) {
    auto newline = buffer_.find('\n', start_ + scanned_);
    if (newline != std::string::npos) return take(newline + 1 - start_);
    scanned_ = buffer_.size() - start_;
    if (!fd_) return take(scanned_);

    if (start_ > 0 && start_ >= buffer_.size() / 2) {  // keep the buffer from creeping
      buffer_.erase(0, start_);
      start_ = 0;
    }
    std::size_t old = buffer_.size();
    ssize_t n = 0;
    int read_errno = 0;
    buffer_.resize_and_overwrite(old + kReadChunk, [&](char* data, std::size_t) {
      n = ::read(fd_.get(), data + old, kReadChunk);
      read_errno = errno;
      return old + static_cast<std::size_t>(n > 0 ? n : 0);
    });
    if (n == 0) {
      fd_.reset();  // end of stream
    } else if (n < 0 && read_errno == EAGAIN) {
      if (auto ready = await_ready(fd_.get(), POLLIN, deadline); !ready)
        return std::unexpected(ready.error());
    } else if (n < 0 && read_errno != EINTR) {
      return std::unexpected(os_failure(read_errno));
    }
  }
}

}  // namespace ravlo::platform
