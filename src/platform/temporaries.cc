#include "platform/temporaries.h"

#include <unistd.h>

#include <utility>

#include "platform/signal_slots.h"

namespace ravlo::platform {
namespace {

// Far more than one process writes at a time; a file beyond them is only not removed.
constinit SignalSlots<TrackedTemporary::Entry, 64> tracked;

}  // namespace

TrackedTemporary::TrackedTemporary(int folder, std::string path)
    : entry_{folder, std::move(path)}, slot_(tracked.put(&entry_)) {}

TrackedTemporary::~TrackedTemporary() { tracked.take(slot_, &entry_); }

void remove_tracked_temporaries() {
  tracked.take_all([](const TrackedTemporary::Entry& entry) {
    ::unlinkat(entry.folder, entry.path.c_str(), 0);
  });
}

}  // namespace ravlo::platform
