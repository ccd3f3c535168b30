/*
 * Drives a shell child through a line-based session whose writes and line reads each take a
 * deadline from now_instant() and return failures as values carrying a kind and a message. Each
 * test ends the child by kill_and_reap, abandon or destruction, and checks with is_reaped that the
 * pid was already collected. The last test compares this process's thread and descriptor counts
 * before and after a session.
 */
#include "platform/child_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "support/children.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace ravlo::platform {
namespace {

using namespace std::chrono_literals;
using ravlo::test::is_reaped;
using ravlo::test::kHangGuard;

class ChildSessionTest : public ravlo::test::ChildTest {
 protected:
  // EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions returning void.
  ChildSession session(const std::string& script) {
    auto started = ChildSession::start(ravlo::test::start_sh(script));
    EXPECT_TRUE(started) << started.error();
    return std::move(*started);
  }
};

TEST_F(ChildSessionTest, ConversationThenKillAndReap) {
  // Standard error is written every round, so replies must keep arriving alongside it.
  ChildSession s = session("while read line; do echo \"got $line\"; echo noise >&2; done");
  for (std::string word : {"one", "two"}) {
    ASSERT_TRUE(s.write(word + "\n", now_instant() + kHangGuard));
    EXPECT_EQ(s.read_line(now_instant() + kHangGuard), "got " + word + "\n");
  }
  pid_t pid = s.pid();
  s.kill_and_reap();
  EXPECT_TRUE(is_reaped(pid));  // reaped at once, by the session
  // With the child gone, a read with no deadline returns an empty line for end of output instead
  // of blocking.
  EXPECT_EQ(s.read_line(std::nullopt), "");
}

TEST_F(ChildSessionTest, SilentServerMissesTheDeadline) {
  ChildSession s = session("exec sleep 30");
  auto line = s.read_line(now_instant() + 100ms);
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().kind, IoError::Kind::kDeadline);
  s.kill_and_reap();
}

TEST_F(ChildSessionTest, WriteToAClosedInputIsAnErrorValue) {
  ChildSession s = session("exec 0<&-; echo ready; exec sleep 30");
  // Reading "ready" first ensures standard input is already closed, so the write meets a pipe with
  // no reader.
  EXPECT_EQ(s.read_line(now_instant() + kHangGuard), "ready\n");
  auto written = s.write("{}\n", now_instant() + kHangGuard);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, std::strerror(EPIPE));
  s.kill_and_reap();
}

TEST_F(ChildSessionTest, StandardErrorFloodDoesNotStallTheServer) {
  // Five million bytes far exceed what a pipe holds; unless standard error is drained, the child
  // blocks before "done".
  ChildSession s = session("head -c 5000000 /dev/zero >&2; echo done");
  EXPECT_EQ(s.read_line(now_instant() + kHangGuard), "done\n");
  s.kill_and_reap();
}

TEST_F(ChildSessionTest, AbandonedChildIsEndedWithItsGroupAndReapedAtOnce) {
  pid_t pid;
  {
    ChildSession s = session("exec sleep 30");
    pid = s.pid();
  }  // destroyed = abandoned
  EXPECT_TRUE(is_reaped(pid));

  // Deaf to SIGTERM, and so is the job it started: both are killed after the grace.
  ravlo::test::TempDir dir;
  const std::string job_pid = dir.file("job");
  ChildSession deaf = session("trap '' TERM; " + ravlo::test::kSleepPastGuards + " & echo $! > " +
                              job_pid + "; echo ready; wait");
  EXPECT_EQ(deaf.read_line(now_instant() + kHangGuard), "ready\n");
  auto start = now_instant();
  deaf.abandon();
  // SIGTERM is ignored, so abandon waits out kAbandonGrace before the child is killed.
  EXPECT_GE(now_instant() - start, kAbandonGrace);
  EXPECT_TRUE(is_reaped(deaf.pid()));
  EXPECT_TRUE(ravlo::test::ended(ravlo::test::read_pid_file(job_pid)));
}

// A process that leaves the group keeps standard error open for good; the session's drain must
// not wait for it, holding a thread and a descriptor per call.
TEST_F(ChildSessionTest, DeserterHoldingStandardErrorLeavesNothingOfOursBehind) {
  auto count = [](const char* dir) {
    auto entries = std::filesystem::directory_iterator(dir);
    return std::distance(begin(entries), end(entries));
  };
  ravlo::test::TempDir dir;
  const std::string deserter_pid = dir.file("deserter");
  for (bool kill : {true, false}) {
    auto threads = count("/proc/self/task"), fds = count("/proc/self/fd");
    // setsid moves the deserter out of the child's process group, while it keeps the inherited
    // standard error open.
    ChildSession s = session("setsid sh -c 'echo $$ > " + deserter_pid +
                             "; exec " + ravlo::test::kSleepPastGuards + "' & echo ready");
    pid_t deserter = ravlo::test::read_pid_file(deserter_pid);
    EXPECT_EQ(s.read_line(now_instant() + 60s), "ready\n");
    if (kill) s.kill_and_reap();
    else s.abandon();
    // A joined thread may stay listed a moment longer while the kernel finishes it.
    EXPECT_TRUE(ravlo::test::wait_until([&] { return count("/proc/self/task") == threads; },
                                        "the drain thread to be gone"))
        << (kill ? "killed" : "abandoned");
    EXPECT_EQ(count("/proc/self/fd"), fds) << (kill ? "killed" : "abandoned");
    ::kill(deserter, SIGKILL);
    // Removed so the next round cannot read this round's pid.
    std::filesystem::remove(deserter_pid);
  }
}

}  // namespace
}  // namespace ravlo::platform
