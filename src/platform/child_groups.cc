#include "platform/child_groups.h"

#include <sys/wait.h>

#include <atomic>
#include <cerrno>

namespace ravlo::platform {
namespace {

static_assert(std::atomic<pid_t>::is_always_lock_free);

// Enough for every child one process runs at a time; a child beyond them is only not reached by
// a signal to ravlo (its time-out still ends its group).
constexpr std::size_t kSlots = 1024;
std::atomic<pid_t> tracked[kSlots];

}  // namespace

const sigset_t& ending_signals() {
  static const sigset_t set = [] {
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : kEndingSignals) sigaddset(&ending, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
      if (sig != wake_signal()) sigaddset(&ending, sig);
    return ending;
  }();
  return set;
}

EndingSignalsBlocked::EndingSignalsBlocked() {
  ::pthread_sigmask(SIG_BLOCK, &ending_signals(), &saved_);
}

EndingSignalsBlocked::~EndingSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void track_child_group(pid_t group) {
  for (auto& slot : tracked) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, group)) return;
  }
}

void untrack_child_group(pid_t group) {
  for (auto& slot : tracked) {
    pid_t expected = group;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

void kill_tracked_child_groups() {
  for (auto& slot : tracked) {
    if (pid_t group = slot.load(); group > 0) {
      ::kill(-group, SIGKILL);
      ::kill(group, SIGKILL);  // its leader, should it have left the group
    }
  }
}

void end_and_reap_tracked_child_groups() {
  kill_tracked_child_groups();
  for (auto& slot : tracked) {
    if (pid_t group = slot.exchange(0); group > 0) {
      while (::waitpid(group, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

}  // namespace ravlo::platform
