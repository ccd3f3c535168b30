/*
 * Makes a blocking call on the constructing thread end with EINTR after a delay: a timer sends the
 * wake signal to this thread, then again every 100 ms, to a handler that does nothing.
 */
#include "platform/interrupt_after.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

#include "platform/child_groups.h"

namespace ravlo::platform {
namespace {

void do_nothing(int) {}

void install_handler_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = do_nothing;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the blocking call ends
    ::sigaction(wake_signal(), &action, nullptr);
  });
}

timespec to_timespec(std::chrono::nanoseconds ns) {
  return {static_cast<time_t>(ns.count() / 1'000'000'000),
          static_cast<long>(ns.count() % 1'000'000'000)};
}

}  // namespace

InterruptAfter::InterruptAfter(std::chrono::milliseconds after)
    : deadline_(std::chrono::steady_clock::now() + after) {
  install_handler_once();
  sigset_t wake;
  ::sigemptyset(&wake);
  ::sigaddset(&wake, wake_signal());
  ::pthread_sigmask(SIG_UNBLOCK, &wake, &saved_);
  struct sigevent event {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = wake_signal();
  // SIGEV_THREAD_ID aims at this thread's kernel id, so only the thread that blocks is
  // interrupted.
  event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
  // Without a timer nothing interrupts; the destructor then only restores the mask.
  if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return;
  armed_ = true;
  itimerspec when{
      .it_interval = to_timespec(std::chrono::milliseconds(100)),
      .it_value = to_timespec(after.count() > 0 ? after : std::chrono::milliseconds(1))};
  ::timer_settime(timer_, 0, &when, nullptr);
}

InterruptAfter::~InterruptAfter() {
  if (armed_) ::timer_delete(timer_);
  ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace ravlo::platform
