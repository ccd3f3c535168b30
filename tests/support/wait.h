#pragma once
// A test's own waits (a fixture writing its pid, a process ending, a file appearing) guard
// against a hang; they are never figures. Each ends as soon as its event happens and allows a
// minute, so that a machine loaded far beyond its cores still passes; one that runs out fails
// the test saying what it waited for.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string_view>

namespace ravlo::test {

inline constexpr std::chrono::seconds kHangGuard{60};

// Polls `happened` every few milliseconds until it holds, or fails (after kHangGuard) with
// "gave up after 60 s waiting for WHAT"; so `what` reads like "the fixture to write /tmp/x".
::testing::AssertionResult wait_until(const std::function<bool()>& happened,
                                      std::string_view what);

}  // namespace ravlo::test
