#pragma once
// A bound on a blocking call that nothing else bounds (an open that waits for a lease to be
// broken, or for the other end of a FIFO put at the name meanwhile): once the time has passed,
// the calling thread's blocking calls fail with EINTR, and again every tenth of a second while
// the scope lasts, so that a retry after another signal's EINTR cannot outlast it.
#include <signal.h>
#include <time.h>

#include <chrono>

namespace ravlo::platform {

class InterruptAfter {
 public:
  explicit InterruptAfter(std::chrono::milliseconds after);
  ~InterruptAfter();
  InterruptAfter(const InterruptAfter&) = delete;
  InterruptAfter& operator=(const InterruptAfter&) = delete;

  bool armed() const { return armed_; }  // false: no timer could be had, so nothing is bounded
  bool passed() const { return std::chrono::steady_clock::now() >= deadline_; }

 private:
  std::chrono::steady_clock::time_point deadline_;
  timer_t timer_{};
  bool armed_ = false;
  sigset_t saved_{};
};

}  // namespace ravlo::platform
