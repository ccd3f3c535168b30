#pragma once
// Fresh memory made ready ahead of its first use, on helper threads.
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "platform/fill_watch.h"

namespace ravlo::platform {

// Faults in [data, data + size) piece by piece, front first, on a few helper threads, while
// the owner fills the memory from the front: the first touch of every page (clearing it, and
// on virtual machines often much more) then happens beside the owner's work instead of in it.
// The helpers stay ahead by no more than has been filled so far (at least a few MiB), so that
// an output far smaller than its buffer makes little of the buffer resident. `moving`, or the
// destructor, stops and joins them; it must run before the memory is freed.
class Prefault final : public FillWatch {
 public:
  Prefault(char* data, std::size_t size);
  ~Prefault() override { moving(); }
  Prefault(const Prefault&) = delete;
  Prefault& operator=(const Prefault&) = delete;

  void filled(const char* data, std::size_t size) override;  // the owner has filled `size` bytes
  void moving() override;

 private:
  void work();

  char* data_;
  std::size_t size_;
  std::atomic<std::size_t> next_{0};    // offset of the next piece to take
  std::atomic<std::size_t> filled_{0};  // as reported by the owner
  std::atomic<bool> stop_{false};
  std::vector<std::jthread> helpers_;
};

}  // namespace ravlo::platform
