#include "platform/prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/wait.h"

namespace ravlo::platform {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMiB = 1u << 20;

// A private anonymous mapping, nothing of it resident yet.
class Mapping {
 public:
  explicit Mapping(std::size_t size) : size_(size) {
    data_ = static_cast<char*>(
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  }
  ~Mapping() { ::munmap(data_, size_); }
  char* data() const { return data_; }
  // MiB resident from the start, before the first missing page.
  std::size_t resident_mib() const {
    std::vector<unsigned char> pages(size_ / 4096);
    ::mincore(data_, size_, pages.data());
    std::size_t first_missing = 0;
    while (first_missing < pages.size() && (pages[first_missing] & 1)) ++first_missing;
    return first_missing * 4096 / kMiB;
  }
  // Waits until at least `mib` are resident.
  ::testing::AssertionResult reaches(std::size_t mib) const {
    return test::wait_until([&] { return resident_mib() >= mib; },
                            "the first " + std::to_string(mib) + " MiB to be resident");
  }

 private:
  char* data_;
  std::size_t size_;
};

TEST(Prefault, StaysAheadOfTheFilledPartByAtMostAsMuchAgain) {
  Mapping memory(64 * kMiB);
  ASSERT_NE(memory.data(), MAP_FAILED);
  {
    Prefault prefault(memory.data(), 64 * kMiB);
    ASSERT_TRUE(memory.reaches(8));  // a few MiB ahead before anything is filled
    std::this_thread::sleep_for(20ms);
    EXPECT_LE(memory.resident_mib(), 12u);
    prefault.filled(memory.data(), 16 * kMiB);
    ASSERT_TRUE(memory.reaches(32));
    std::this_thread::sleep_for(20ms);
    EXPECT_LE(memory.resident_mib(), 36u);
  }  // stopped and joined here
  EXPECT_LE(memory.resident_mib(), 36u);
  Prefault all(memory.data(), 64 * kMiB);
  all.filled(memory.data(), 64 * kMiB);
  EXPECT_TRUE(memory.reaches(64));
}

}  // namespace
}  // namespace ravlo::platform
