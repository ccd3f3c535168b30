#include "platform/interrupt_after.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "support/sandbox.h"

namespace ravlo::platform {
namespace {

using namespace std::chrono_literals;

// An open of a FIFO nobody writes to would wait for ever: the bound ends it, and a second one
// after another signal's EINTR too; once the scope is over, nothing is interrupted any more.
TEST(InterruptAfter, EndsABlockingOpenOnceItsTimeHasPassed) {
  test::TempDir dir;
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    InterruptAfter bound(100ms);
    ASSERT_TRUE(bound.armed());
    for (int opened = 0; opened < 2; ++opened) {
      EXPECT_EQ(::open(fifo.c_str(), O_RDONLY | O_CLOEXEC), -1);
      EXPECT_EQ(errno, EINTR);
    }
    EXPECT_TRUE(bound.passed());
  }
  // A read that waits longer than a tick of the timer would take ends only with its data.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    std::this_thread::sleep_for(300ms);
    (void)::write(fds[1], "x", 1);
  });
  char byte = 0;
  EXPECT_EQ(::read(fds[0], &byte, 1), 1);
  writer.join();
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace ravlo::platform
