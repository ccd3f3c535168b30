#include "platform/temporaries.h"

#include <unistd.h>

#include <utility>

namespace ravlo::platform {
namespace {

// Far more than one process writes at a time; a file beyond them is only not removed.
constexpr std::size_t kSlots = 64;
using Slot = std::atomic<const TrackedTemporary::Entry*>;
static_assert(Slot::is_always_lock_free);
Slot tracked[kSlots];

}  // namespace

TrackedTemporary::TrackedTemporary(int folder, std::string path) : entry_{folder, std::move(path)} {
  for (auto& slot : tracked) {
    const Entry* empty = nullptr;
    if (slot.compare_exchange_strong(empty, &entry_)) {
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
    if (const auto* entry = slot.exchange(nullptr))
      ::unlinkat(entry->folder, entry->path.c_str(), 0);
}

}  // namespace ravlo::platform
