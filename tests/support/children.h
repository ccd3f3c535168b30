#pragma once
// Test helpers for child processes: short shell scripts as children, zombie and leftover
// checks, and a fixture that ignores SIGPIPE as ravlo does.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "support/wait.h"

namespace ravlo::test {

// A sleep in a child's script that outlasts every hang guard, so that a test sees it end early
// only when something ended it.
inline const std::string kSleepPastGuards = "sleep 180";

// /bin/sh -c SCRIPT, with the ambient environment.
platform::Child start_sh(const std::string& script,
                         platform::ExitWatch::Kind watch = platform::ExitWatch::Kind::kPidfd);

// True when `pid` is no longer a child of ours, neither running nor a zombie. Never reaps.
bool is_reaped(pid_t pid);
// True when this process has no child at all, neither running nor a zombie. Never reaps.
bool has_no_children();
// For a process that is not our child: waits until it is gone or a zombie (whose reaping is its
// parent's business).
::testing::AssertionResult ended(pid_t pid);

// The live processes whose environment holds `entry` (NAME=VALUE): what a child started, found
// without the child having had the time to tell.
std::vector<pid_t> processes_with_env(const std::string& entry);

// The process id a child wrote to `path`: waits for the file to end in a line feed. A child
// that never writes it, or writes no number, fails the test with an exception saying so.
pid_t read_pid_file(const std::string& path);

// Runs `body` in a forked child, so that a call which never returns stops at the hang guard
// rather than stopping the test: success when the child ends in time and `body` gave true. A
// child still running then is killed and reaped. `what` reads like "the ledger to be read".
::testing::AssertionResult ends_in_child(const std::function<bool()>& body, std::string_view what);

class ChildTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
};

}  // namespace ravlo::test
