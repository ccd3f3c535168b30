#pragma once
// Files of ours written only to be renamed over another: whatever ends the process (an ending
// signal, an abnormal end) removes them first, so that a user's folder never keeps one.
#include <atomic>
#include <string>

namespace ravlo::platform {

// Tracks the file at `path` for its lifetime (it neither creates nor removes the file). Create
// the file and this with the ending signals blocked, so that no signal falls in between.
class TrackedTemporary {
 public:
  explicit TrackedTemporary(std::string path);
  ~TrackedTemporary();
  TrackedTemporary(const TrackedTemporary&) = delete;
  TrackedTemporary& operator=(const TrackedTemporary&) = delete;

 private:
  std::string path_;  // never changed: the tracked name points into it
  std::atomic<const char*>* slot_ = nullptr;
};

// Unlinks every tracked file. Async-signal-safe.
void remove_tracked_temporaries();

}  // namespace ravlo::platform
