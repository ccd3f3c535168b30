#include "platform/child_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "support/children.h"

namespace ravlo::platform {
namespace {

using namespace std::chrono_literals;
using ravlo::test::is_reaped;
using ravlo::test::reaped_within;

class ChildSessionTest : public ravlo::test::ChildTest {
 protected:
  ChildSession session(const std::string& script) {
    auto started = ChildSession::start(ravlo::test::start_sh(script));
    EXPECT_TRUE(started) << started.error();
    return std::move(*started);
  }
};

TEST_F(ChildSessionTest, ConversationThenKillAndReap) {
  ChildSession s = session("while read line; do echo \"got $line\"; echo noise >&2; done");
  for (std::string word : {"one", "two"}) {
    ASSERT_TRUE(s.write(word + "\n", now_instant() + 1s));
    EXPECT_EQ(s.read_line(now_instant() + 1s), "got " + word + "\n");
  }
  pid_t pid = s.pid();
  s.kill_and_reap();
  EXPECT_TRUE(is_reaped(pid));  // reaped at once, by the session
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
  EXPECT_EQ(s.read_line(now_instant() + 1s), "ready\n");
  auto written = s.write("{}\n", now_instant() + 1s);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, std::strerror(EPIPE));
  s.kill_and_reap();
}

TEST_F(ChildSessionTest, StandardErrorFloodDoesNotStallTheServer) {
  ChildSession s = session("head -c 5000000 /dev/zero >&2; echo done");
  EXPECT_EQ(s.read_line(now_instant() + 5s), "done\n");
  s.kill_and_reap();
}

TEST_F(ChildSessionTest, AbandonedChildEndsByItselfAndTheDrainReapsIt) {
  pid_t reads_to_end, outlives_us;
  {
    ChildSession s = session("cat >/dev/null; exit 0");
    reads_to_end = s.pid();
    s.abandon();  // its input closes, so it ends
  }
  {
    ChildSession s = session("exec sleep 0.3");  // ignores its input; destroyed = abandoned
    outlives_us = s.pid();
  }
  EXPECT_FALSE(is_reaped(outlives_us));  // not killed
  EXPECT_TRUE(reaped_within(reads_to_end, 2s));
  EXPECT_TRUE(reaped_within(outlives_us, 2s));
}

}  // namespace
}  // namespace ravlo::platform
