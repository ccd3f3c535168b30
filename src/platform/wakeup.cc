/*
 * Wraps a non-blocking eventfd whose counter, once written, keeps the descriptor readable.
 */
#include "platform/wakeup.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/fs.h"

namespace ravlo::platform {

Result<Wakeup> Wakeup::make() {
  Fd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd) return fail(os_error(errno));
  return Wakeup(std::move(fd));
}

void Wakeup::notify() const {
  const std::uint64_t one = 1;
  // Adds one to the counter, and nothing here reads it back.
  [[maybe_unused]] ssize_t n = ::write(fd_.get(), &one, sizeof one);
}

}  // namespace ravlo::platform
