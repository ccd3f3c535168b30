/*
 * Makes a child's exit pollable without reaping it: a pidfd when the kernel offers one, otherwise
 * the read end of a pipe whose write end a helper thread closes once waitid with WNOWAIT sees the
 * exit.
 */
#include "platform/exit_watch.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/fs.h"
#include "platform/thread.h"

namespace ravlo::platform {
namespace {

Result<Fd> open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // always close-on-exec
  if (fd >= 0) return Fd(fd);
  return fail(os_error(errno));
#else
  (void)pid;
  return fail(os_error(ENOSYS));
#endif
}

}  // namespace

Result<ExitWatch> ExitWatch::open(pid_t pid, Kind preferred) {
  ExitWatch watch;
  if (preferred == Kind::kPidfd) {
    // A failed pidfd_open, for any errno, falls through to the thread kind.
    if (auto pidfd = open_pidfd(pid)) {
      watch.fd_ = std::move(*pidfd);
      return watch;
    }
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(os_error(errno));
  watch.fd_ = Fd(ends[0]);
  Fd write_end(ends[1]);
  try {
    // The thread owns the write end; waitid is retried only on EINTR, and any other failure closes
    // the pipe too, so a poller never waits forever.
    watch.helper_ = start_thread([pid, done = std::move(write_end)]() mutable {
      siginfo_t info{};
      while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
             errno == EINTR) {
      }
      done.reset();  // the read end sees end of stream
    });
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  return watch;
}

ExitWatch& ExitWatch::operator=(ExitWatch&& other) noexcept {
  if (this != &other) {
    // A helper still running is detached, since assigning over a joinable std::thread would call
    // std::terminate.
    if (helper_.joinable()) helper_.detach();
    fd_ = std::move(other.fd_);
    helper_ = std::move(other.helper_);
  }
  return *this;
}

ExitWatch::~ExitWatch() {
  // The owner settles before reaping; a watch dropped unsettled must not block here.
  if (helper_.joinable()) helper_.detach();
}

void ExitWatch::settle() {
  if (helper_.joinable()) helper_.join();
}

}  // namespace ravlo::platform
