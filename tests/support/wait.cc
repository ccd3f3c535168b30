/*
 * Retries a condition every 5 ms until it holds, returning an AssertionResult so callers can write
 * EXPECT_TRUE(wait_until(...)) and see the reason on failure.
 */
#include "support/wait.h"

#include <thread>

namespace ravlo::test {

::testing::AssertionResult wait_until(const std::function<bool()>& happened,
                                      std::string_view what) {
  auto until = std::chrono::steady_clock::now() + kHangGuard;
  while (!happened()) {
    if (std::chrono::steady_clock::now() >= until)
      return ::testing::AssertionFailure()
             << "gave up after " << kHangGuard.count() << " s waiting for " << what;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ::testing::AssertionSuccess();
}

}  // namespace ravlo::test
