/*
 * Records which watched paths get opened, through one non-blocking inotify descriptor. add gives
 * each path a watch descriptor. opened drains every queued event and maps it back to its path,
 * into a list kept across calls.
 */
#include "support/open_watch.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ravlo::test {

OpenWatch::OpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  // A failed init only marks the test failed. fd_ stays negative, and the destructor then skips
  // the close.
  EXPECT_GE(fd_, 0) << std::strerror(errno);
}

OpenWatch::~OpenWatch() {
  if (fd_ >= 0) ::close(fd_);
}

void OpenWatch::add(const std::string& path) {
  int wd = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_DONT_FOLLOW);
  // On failure ASSERT_GE leaves add at once, so the path is never recorded.
  ASSERT_GE(wd, 0) << path << ": " << std::strerror(errno);
  watches_.emplace_back(wd, path);
}

std::vector<std::string> OpenWatch::opened() {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    // The descriptor is non-blocking, so an empty queue makes read return -1, and that ends the
    // drain.
    if (n <= 0) break;
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      // Each record is the header followed by `len` bytes of name, so this step lands on the next
      // record.
      at += sizeof(inotify_event) + event->len;
      if ((event->mask & IN_OPEN) == 0) continue;
      auto watch = std::ranges::find(watches_, event->wd, &std::pair<int, std::string>::first);
      // Events for an unknown watch are skipped, and a path opened again is listed only once.
      if (watch != watches_.end() && std::ranges::find(opened_, watch->second) == opened_.end())
        opened_.push_back(watch->second);
    }
  }
  return opened_;
}

}  // namespace ravlo::test
