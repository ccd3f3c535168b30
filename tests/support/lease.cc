#include "support/lease.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "support/wait.h"

namespace ravlo::test {

HeldLease::HeldLease(const std::string& path)
    : file_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)),
      previous_(std::signal(SIGIO, SIG_IGN)) {  // how a lease's holder is told of a break
  if (::fcntl(file_.get(), F_SETLEASE, F_RDLCK) != 0) {
    ADD_FAILURE() << "no lease on " << path << ": " << std::strerror(errno);
    return;
  }
  holder_ = std::thread([this] {
    EXPECT_TRUE(wait_until([&] { return ::fcntl(file_.get(), F_GETLEASE) == F_UNLCK; },
                           "ravlo to ask for the lease"));
    ::fcntl(file_.get(), F_SETLEASE, F_UNLCK);
  });
}

HeldLease::~HeldLease() {
  if (holder_.joinable()) holder_.join();
  std::signal(SIGIO, previous_);
}

}  // namespace ravlo::test
