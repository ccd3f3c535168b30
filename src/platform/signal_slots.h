#pragma once
// A fixed table of entries that an ending signal's handler walks: entries are put in and taken
// out without a lock, and taking them all is async-signal-safe.
#include <atomic>
#include <cstddef>

namespace ravlo::platform {

template <class Entry, std::size_t N>
class SignalSlots {
 public:
  using Slot = std::atomic<const Entry*>;
  static_assert(Slot::is_always_lock_free);

  // The slot that now holds `entry`, to be emptied when the entry goes; none when all are taken
  // (an entry beyond them is only not reached by the handler).
  Slot* put(const Entry* entry) {
    for (auto& slot : slots_) {
      const Entry* empty = nullptr;
      if (slot.compare_exchange_strong(empty, entry)) return &slot;
    }
    return nullptr;
  }
  // Empties the slot `put` gave for `entry`, unless it was taken out meanwhile.
  static void take(Slot* slot, const Entry* entry) {
    if (slot) slot->compare_exchange_strong(entry, nullptr);
  }
  // Takes every entry out, handing each to `each`.
  template <class Each>
  void take_all(Each each) {
    for (auto& slot : slots_)
      if (const Entry* entry = slot.exchange(nullptr)) each(*entry);
  }

 private:
  Slot slots_[N] = {};
};

}  // namespace ravlo::platform
