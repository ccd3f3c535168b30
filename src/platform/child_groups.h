#pragma once
// The process groups of our running children, so that a signal that ends ravlo can end them
// first: each child leads a group of its own, which keeps a terminal's signals from reaching it
// directly (and lets a time-out end whatever the child started).
#include <signal.h>
#include <sys/types.h>

namespace ravlo::platform {

// The signals after which ravlo ends its children's groups and then itself: each that ends a
// process unless handled and that is sent rather than raised by a fault (a terminal's interrupt
// and quit keys, a hang-up, a termination request, the user's signals, a timer's, a CPU limit,
// ...), and the real-time ones but the wake-up below.
inline constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                                         SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                                         SIGIO,   SIGPWR,  SIGSTKFLT};
// A real-time signal of ours alone, whose handler does nothing: it only interrupts a blocking
// call (interrupt_after.h).
inline int wake_signal() { return SIGRTMIN + 5; }
// kEndingSignals and the real-time signals but wake_signal().
const sigset_t& ending_signals();

// The ending signals held back for the scope's lifetime (a child started but not yet tracked
// would escape them); one that arrives meanwhile is delivered when the scope ends. A thread
// started in the scope keeps them blocked, which leaves them to the threads that start children.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked();
  ~EndingSignalsBlocked();
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

// `group` must be the id of an unreaped child that leads its group; untrack it before reaping
// the child, while the id cannot belong to anyone else.
void track_child_group(pid_t group);
void untrack_child_group(pid_t group);

// SIGKILL to every tracked group and its leader. Async-signal-safe.
void kill_tracked_child_groups();
// The same, then each leader reaped: for an end that is no signal's, which must leave nothing
// running either.
void end_and_reap_tracked_child_groups();

}  // namespace ravlo::platform
