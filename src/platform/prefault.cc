#include "platform/prefault.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "platform/thread.h"

namespace ravlo::platform {
namespace {

constexpr std::size_t kPiece = 2u << 20;  // one huge page
constexpr std::size_t kMinAhead = 8u << 20;
// A few: more of them did not pay, and each is a core taken from the child.
constexpr int kHelpers = 3;

}  // namespace

Prefault::Prefault(char* data, std::size_t size) : data_(data), size_(size) {
  try {
    helpers_.reserve(kHelpers);  // a thread started is always kept, so always stopped
    for (int i = 0; i < kHelpers; ++i)
      helpers_.push_back(start_thread<std::jthread>([this] { work(); }));
  } catch (const std::system_error&) {
    // Fewer helpers, or none: the owner's own first touches do the rest.
  }
}

void Prefault::moving() {
  stop_ = true;
  filled_.fetch_add(1);  // a change, to wake the waiting
  filled_.notify_all();
  helpers_.clear();  // joins
}

void Prefault::filled(const char*, std::size_t size) {
  filled_.store(size);
  filled_.notify_all();
}

void Prefault::work() {
  auto page = reinterpret_cast<std::uintptr_t>(data_) & ~std::uintptr_t{4095};
  auto end = reinterpret_cast<std::uintptr_t>(data_) + size_;
  for (std::size_t offset = next_.fetch_add(kPiece); !stop_ && page + offset < end;
       offset = next_.fetch_add(kPiece)) {
    for (auto done = filled_.load(); !stop_ && offset > done + std::max(done, kMinAhead);
         done = filled_.load())
      filled_.wait(done);
    if (stop_) return;
    // Writes nothing: pages already present stay as they are, missing ones come in cleared.
    ::madvise(reinterpret_cast<void*>(page + offset), std::min(kPiece, end - page - offset),
              MADV_POPULATE_WRITE);
  }
}

}  // namespace ravlo::platform
