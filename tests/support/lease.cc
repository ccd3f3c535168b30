#include "support/lease.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "support/wait.h"

namespace ravlo::test {
namespace {

bool broken(int fd) { return ::fcntl(fd, F_GETLEASE) == F_UNLCK; }  // a break pending, or gone

}  // namespace

HeldLease::HeldLease(const std::string& path, Holder holder)
    : file_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)),
      previous_(std::signal(SIGIO, SIG_IGN)) {  // how a lease's holder is told of a break
  if (::fcntl(file_.get(), F_SETLEASE, F_RDLCK) != 0) {
    ADD_FAILURE() << "no lease on " << path << ": " << std::strerror(errno);
    return;
  }
  if (holder == Holder::lets_go) {
    holder_ = std::thread([this] {
      EXPECT_TRUE(wait_until([&] { return broken(file_.get()); }, "ravlo to ask for the lease"));
      ::fcntl(file_.get(), F_SETLEASE, F_UNLCK);
    });
    return;
  }
  holder_ = std::thread([this] {
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!broken(file_.get())) continue;
      ::fcntl(file_.get(), F_SETLEASE, F_UNLCK);
      // Back at once: this fails only while the file is open for writing.
      while (!stop_ && ::fcntl(file_.get(), F_SETLEASE, F_RDLCK) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::fcntl(file_.get(), F_SETLEASE, F_UNLCK);
  });
}

HeldLease::~HeldLease() {
  stop_ = true;
  if (holder_.joinable()) holder_.join();
  std::signal(SIGIO, previous_);
}

}  // namespace ravlo::test
