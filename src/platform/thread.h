#pragma once
// The one way ravlo starts a thread: with the ending signals blocked in it for good, so that
// their handler always runs on a thread that starts children, where the children it must end
// are known (a handler run elsewhere could miss a child forked but not yet tracked).
#include <thread>
#include <utility>

#include "platform/child_groups.h"

namespace ravlo::platform {

// Throws std::system_error when no thread can be had, as the std::thread constructor does.
template <class Thread = std::thread, class F>
Thread start_thread(F&& work) {
  EndingSignalsBlocked blocked;  // a new thread inherits the mask of the one starting it
  return Thread(std::forward<F>(work));
}

}  // namespace ravlo::platform
