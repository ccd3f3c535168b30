#pragma once
// A descriptor that becomes readable once told, from any thread: a poll loop waits on it beside
// its streams.
#include <utility>

#include "platform/fd.h"
#include "util/result.h"

namespace ravlo::platform {

class Wakeup {
 public:
  static Result<Wakeup> make();
  // Readable from the first `notify` on, for good.
  int fd() const { return fd_.get(); }
  void notify() const;

 private:
  explicit Wakeup(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

}  // namespace ravlo::platform
