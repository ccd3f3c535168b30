/*
 * Closes the owned descriptor, if any, before taking the new one.
 */
#include "platform/fd.h"

#include <unistd.h>

namespace ravlo::platform {

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace ravlo::platform
