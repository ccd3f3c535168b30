#pragma once
// A descriptor read to its end and discarded on a thread of its own (a child's standard error
// that nobody reads, which must not fill and stall the child), until its end or until stopped.
// Stopping matters: a process that left the child's group may hold the stream open for good.
#include <thread>

#include "platform/fd.h"
#include "util/result.h"

namespace ravlo::platform {

class Drain {
 public:
  static Result<Drain> start(Fd fd);

  Drain() = default;
  Drain(Drain&&) noexcept = default;
  Drain& operator=(Drain&& other) noexcept;
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;
  ~Drain() { stop(); }

  // Wakes the thread and joins it; the drained descriptor is closed by then.
  void stop();

 private:
  Fd wake_;  // closing it wakes the thread
  std::thread thread_;
};

}  // namespace ravlo::platform
