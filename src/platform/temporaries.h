#pragma once
// Files of ours written only to be renamed over another: whatever ends the process (an ending
// signal, an abnormal end) removes them first, so that a user's folder never keeps one.
#include <fcntl.h>

#include <atomic>
#include <string>

namespace ravlo::platform {

// Tracks the file at `path` (in the folder held by `folder`, or the working folder) for its
// lifetime (it neither creates nor removes the file). Create the file and this with the ending
// signals blocked, so that no signal falls in between; the folder stays open meanwhile.
class TrackedTemporary {
 public:
  struct Entry {
    int folder;
    std::string path;
  };
  TrackedTemporary(int folder, std::string path);
  ~TrackedTemporary();
  TrackedTemporary(const TrackedTemporary&) = delete;
  TrackedTemporary& operator=(const TrackedTemporary&) = delete;

 private:
  Entry entry_;  // never changed: the tracked slot points to it
  std::atomic<const Entry*>* slot_ = nullptr;
};

// Unlinks every tracked file. Async-signal-safe.
void remove_tracked_temporaries();

}  // namespace ravlo::platform
