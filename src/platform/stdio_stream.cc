#include "platform/stdio_stream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "platform/fs.h"
#include "util/utf8.h"

namespace ravlo::platform {
namespace {

// Waits until the descriptor is ready for `events`; false when polling itself fails.
bool wait_for(int fd, short events) {
  pollfd p{fd, events, 0};
  for (;;) {
    int n = ::poll(&p, 1, -1);
    if (n >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

Result<bool> InputLines::fill() {
  if (start_ > 0) {  // what was handed out goes; the unfinished line moves to the front
    pending_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
  // A line longer than the buffer is gathered by reads that grow with it, so that a very long
  // line costs few reads.
  const std::size_t room = std::max(kBufferSize, pending_.size());
  const std::size_t old_size = pending_.size();
  pending_.resize(old_size + room);
  for (;;) {
    ssize_t n = ::read(fd_, pending_.data() + old_size, room);
    if (n > 0) {
      pending_.resize(old_size + static_cast<std::size_t>(n));
      return true;
    }
    int err = errno;
    if (n < 0 && err == EINTR) continue;
    if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK) && wait_for(fd_, POLLIN)) continue;
    pending_.resize(old_size);
    // A closed descriptor reads as an empty stream, as a pipe whose writer is gone would.
    if (n == 0 || err == EBADF) return false;
    return fail(os_error(err));
  }
}

std::string InputLines::take(std::size_t end, std::size_t next_start) {
  std::string line;
  if (start_ == 0 && pending_.size() - next_start < end) {
    // A long line: its storage becomes the line, and the short rest moves to new storage.
    std::string rest = pending_.substr(next_start);
    pending_.resize(end);
    line = std::exchange(pending_, std::move(rest));
    start_ = 0;
  } else {
    line = pending_.substr(start_, end - start_);
    start_ = next_start;
  }
  scanned_ = start_;
  return line;
}

Result<std::optional<std::string>> InputLines::next() {
  try {
    return next_in_memory();
  } catch (const std::bad_alloc&) {
    if (Result<void> skipped = skip_line(); !skipped) return fail(skipped.error());
    return fail(std::string(kOutOfMemory));
  }
}

Result<void> InputLines::skip_line() {
  for (std::size_t from = scanned_;; from = 0) {
    if (const void* feed = std::memchr(pending_.data() + from, '\n', pending_.size() - from)) {
      // The line ends in what was read: the lines after it stay.
      const char* after = static_cast<const char*>(feed) + 1;
      pending_.erase(0, static_cast<std::size_t>(after - pending_.data()));
      pending_.shrink_to_fit();
      break;
    }
    std::string().swap(pending_);  // nothing of this line is kept
    start_ = 0;
    if (ended_) break;
    Result<bool> more = fill();  // a buffer's worth at a time, as the storage is empty
    if (!more) return fail(more.error());
    ended_ = !*more;
  }
  start_ = scanned_ = 0;
  return {};
}

Result<std::optional<std::string>> InputLines::next_in_memory() {
  for (;;) {
    const void* feed = std::memchr(pending_.data() + scanned_, '\n', pending_.size() - scanned_);
    std::string line;
    if (feed != nullptr) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(feed) - pending_.data());
      const std::size_t end = at > start_ && pending_[at - 1] == '\r' ? at - 1 : at;
      line = take(end, at + 1);
    } else if (ended_) {
      if (start_ == pending_.size()) return std::nullopt;
      line = take(pending_.size(), pending_.size());
    } else {
      scanned_ = pending_.size();
      Result<bool> more = fill();
      if (!more) return fail(more.error());
      ended_ = !*more;
      continue;
    }
    if (!util::is_valid_utf8(line)) return fail(std::string(kNotUtf8));
    return line;
  }
}

Result<void> write_all_waiting(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT)) continue;
    if (n < 0) return fail(os_error(errno));
    if (n == 0) return fail("failed to write whole buffer");
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace ravlo::platform
