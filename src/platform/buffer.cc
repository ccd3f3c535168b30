#include "platform/buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace ravlo::platform {
namespace {

constexpr std::uintptr_t kHugePage = 2u << 20;

// Huge pages for all but the first of them: a buffer reserved large but filled little (standard
// input of unknown size) then costs a few small pages, not a cleared huge one.
void advise_huge_pages(std::string& buffer) {
  if (buffer.capacity() < kHugeBuffer) return;
  auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  auto first = (begin + 2 * kHugePage - 1) & ~(kHugePage - 1);
  auto last = (begin + buffer.capacity()) & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void reserve_text(std::string& buffer, std::size_t capacity) {
  if (buffer.capacity() >= capacity) return;
  std::string bigger;
  bigger.reserve(capacity);
  advise_huge_pages(bigger);
  bigger.append(buffer);
  buffer.swap(bigger);
}

}  // namespace ravlo::platform
