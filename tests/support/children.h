#pragma once
// Test helpers for child processes: short shell scripts as children, a zombie check, and a
// fixture that ignores SIGPIPE as ravlo does.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <string>

#include "platform/process.h"

namespace ravlo::test {

// /bin/sh -c SCRIPT, with the ambient environment.
platform::Child start_sh(const std::string& script,
                         platform::ExitWatch::Kind watch = platform::ExitWatch::Kind::kPidfd);

// True when `pid` is no longer a child of ours, neither running nor a zombie. Never reaps.
bool is_reaped(pid_t pid);
// For a process that is not our child: true once it is gone or a zombie (whose reaping is its
// parent's business), polled until `limit` has passed.
bool ended_within(pid_t pid, std::chrono::milliseconds limit);

// The process id a child wrote to `path` (waits for the file to appear and end in a line feed).
pid_t read_pid_file(const std::string& path);

class ChildTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
};

}  // namespace ravlo::test
