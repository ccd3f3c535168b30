#include "platform/temporaries.h"

#include <unistd.h>

#include <utility>

namespace ravlo::platform {
namespace {

static_assert(std::atomic<const char*>::is_always_lock_free);

// Far more than one process writes at a time; a file beyond them is only not removed.
constexpr std::size_t kSlots = 64;
std::atomic<const char*> tracked[kSlots];

}  // namespace

TrackedTemporary::TrackedTemporary(std::string path) : path_(std::move(path)) {
  for (auto& slot : tracked) {
    const char* empty = nullptr;
    if (slot.compare_exchange_strong(empty, path_.c_str())) {
      slot_ = &slot;
      return;
    }
  }
}

TrackedTemporary::~TrackedTemporary() {
  if (slot_) slot_->store(nullptr);
}

void remove_tracked_temporaries() {
  for (auto& slot : tracked)
    if (const char* path = slot.exchange(nullptr)) ::unlink(path);
}

}  // namespace ravlo::platform
