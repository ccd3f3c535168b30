/*
 * Runs shell children through run_command_io_with_timeout with timers from node_timer, whose
 * milliseconds count from the moment the timer is made.
 */
#include "orchestrator/command_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "support/children.h"

namespace ravlo::orchestrator {
namespace {

using ravlo::test::start_sh;
using Clock = std::chrono::steady_clock;

class CommandIoTest : public ravlo::test::ChildTest {};

TEST_F(CommandIoTest, LargestTimeOutNeverFires) {
  // UINT64_MAX yields no timer at all, so the run waits out the child's 0.1 s sleep.
  EXPECT_FALSE(node_timer(UINT64_MAX).has_value());
  platform::Child child = start_sh("sleep 0.1; tr a-z A-Z");
  auto result = run_command_io_with_timeout(node_timer(UINT64_MAX), child, "text");
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.out, "TEXT");
  EXPECT_EQ(result.status, 0);
}

TEST_F(CommandIoTest, TimerCountsFromItsMakingAndKillsTheChild) {
  platform::Child child = start_sh("exec sleep 30");
  auto start = Clock::now();
  // Made just before the run; on expiry the sleeping child is also reaped.
  auto timer = node_timer(150);
  auto result = run_command_io_with_timeout(timer, child, "x");
  EXPECT_TRUE(result.timed_out);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_TRUE(ravlo::test::is_reaped(child.pid()));
}

}  // namespace
}  // namespace ravlo::orchestrator
