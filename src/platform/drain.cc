/*
 * Runs a thread that reads and discards a descriptor until it ends or a wake pipe fires. The
 * thread owns both the drained descriptor and the wake pipe's read end, so both close when it
 * returns. `stop` closes the write end, which makes the read end readable, and then joins the
 * thread.
 */
#include "platform/drain.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/fs.h"
#include "platform/thread.h"

namespace ravlo::platform {
namespace {

void discard_until_end_or_wake(Fd fd, Fd wake) {
  char chunk[16 * 1024];
  pollfd watched[2] = {{fd.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
  for (;;) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake end is checked first, so once `stop` has been asked the thread returns even while
    // output is still pending.
    if (watched[1].revents != 0) return;
    if (watched[0].revents == 0) continue;
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
  }
}

}  // namespace

Result<Drain> Drain::start(Fd fd) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(os_error(errno));
  Fd wake_read(ends[0]);
  Drain drain;
  drain.wake_ = Fd(ends[1]);
  try {
    drain.thread_ = start_thread([fd = std::move(fd), wake = std::move(wake_read)]() mutable {
      discard_until_end_or_wake(std::move(fd), std::move(wake));
    });
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  return drain;
}

Drain& Drain::operator=(Drain&& other) noexcept {
  if (this != &other) {
    stop();
    wake_ = std::move(other.wake_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

void Drain::stop() {
  wake_.reset();
  if (thread_.joinable()) thread_.join();
}

}  // namespace ravlo::platform
