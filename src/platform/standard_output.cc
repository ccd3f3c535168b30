/*
 * Writes all of `data` to descriptor 1. It loops over partial writes, retries EINTR and polls for
 * room on EAGAIN, and any other failure returns its text, with reader_gone set for EPIPE.
 */
#include "platform/standard_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"

namespace ravlo::platform {

std::expected<void, OutputError> write_standard_output(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (n == 0) {
      return std::unexpected(OutputError{false, "failed to write whole buffer"});
    } else if (errno == EAGAIN) {  // a descriptor shared with a program that made it non-blocking
      // poll's result is ignored: the write is simply tried again.
      pollfd entry{STDOUT_FILENO, POLLOUT, 0};
      (void)::poll(&entry, 1, -1);
    } else if (errno != EINTR) {
      return std::unexpected(OutputError{errno == EPIPE, os_error(errno)});
    }
  }
  return {};
}

}  // namespace ravlo::platform
