#include "orchestrator/echo_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/sandbox.h"

namespace ravlo::orchestrator {
namespace {

const std::string kLarge(500, 'a');

class EchoGuard : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ScopedCwd cwd{dir.path()};
  std::string file_of(const std::string& pipe, const std::string& id) {
    return dir.path() + "/.pipe_cache/" + echo_file_name(kLarge, pipe, id);
  }
};

TEST_F(EchoGuard, SmallTextsAreNeverEchoes) {
  EXPECT_FALSE(check_echo_guard(std::string(499, 'a'), "p", "n1"));
  EXPECT_FALSE(check_echo_guard(std::string(499, 'a'), "p", "n1"));
  EXPECT_NE(::access(".pipe_cache", F_OK), 0);
}

TEST_F(EchoGuard, SecondVisitWithinTheWindowIsAnEcho) {
  EXPECT_EQ(echo_file_name(kLarge, "p", "n1"), "echo_6735e147fc181ea2.tmp");
  auto before = platform::unix_seconds(platform::now_utc());
  EXPECT_FALSE(check_echo_guard(kLarge, "p", "n1"));
  auto stored = std::stoll(test::read_all(file_of("p", "n1")));
  EXPECT_GE(stored, before + 30);
  EXPECT_LE(stored, platform::unix_seconds(platform::now_utc()) + 30);

  test::write_text(file_of("p", "n1"), " 99999999999 \n");  // far future, white space around
  EXPECT_TRUE(check_echo_guard(kLarge, "p", "n1"));
  EXPECT_EQ(test::read_all(file_of("p", "n1")), " 99999999999 \n");  // left untouched

  // Another node or pipe has a key of its own.
  EXPECT_FALSE(check_echo_guard(kLarge, "p", "n2"));
  EXPECT_FALSE(check_echo_guard(kLarge, "q", "n1"));
  EXPECT_NE(file_of("p", "n2"), file_of("q", "n1"));
}

TEST_F(EchoGuard, ExpiredOrUnreadableFilesAreRearmed) {
  ::mkdir(".pipe_cache", 0755);
  for (std::string content : {"1000", "", "soon", "12abc", "\xFF"}) {
    test::write_text(file_of("p", "n1"), content);
    EXPECT_FALSE(check_echo_guard(kLarge, "p", "n1")) << content;
    EXPECT_GT(std::stoll(test::read_all(file_of("p", "n1"))),
              platform::unix_seconds(platform::now_utc()))
        << content;
  }
  test::write_text(file_of("p", "n1"), "+99999999999.5");
  EXPECT_TRUE(check_echo_guard(kLarge, "p", "n1"));
}

TEST_F(EchoGuard, BlockedFolderIsSilent) {
  test::write_text(".pipe_cache", "a file in the way");
  EXPECT_FALSE(check_echo_guard(kLarge, "p", "n1"));
  EXPECT_FALSE(check_echo_guard(kLarge, "p", "n1"));
}

// --- the guard as a run consults it ---

const std::string kHuge(kEchoBackgroundBytes, 'h');

class RunEcho : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ScopedCwd cwd{dir.path()};
  std::string file_of(const std::string& id) {
    return dir.path() + "/.pipe_cache/" + echo_file_name(kHuge, "p", id);
  }
  // An echo file for the key that nothing but a hand could have written: a far-future time,
  // last modified long ago.
  void plant_old_future_file(const std::string& id) {
    ::mkdir(".pipe_cache", 0755);
    test::write_text(file_of(id), "99999999999");
    timespec long_ago[2] = {{::time(nullptr) - 400, 0}, {::time(nullptr) - 400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file_of(id).c_str(), long_ago, 0), 0);
  }
};

TEST_F(RunEcho, SmallTextsTakeTheOrdinaryPath) {
  RunEchoGuard guard;
  EXPECT_FALSE(guard.check(std::string(499, 'a'), "p", "n1"));
  EXPECT_NE(::access(".pipe_cache", F_OK), 0);
  EXPECT_FALSE(guard.check(kLarge, "p", "n1"));
  EXPECT_TRUE(guard.check(kLarge, "p", "n1"));
}

// No echo file could be unexpired, so the text is not hashed to decide: the old file is not
// even read (a hand-edited time in it is overlooked), and the arming overwrites it once settled.
TEST_F(RunEcho, LargeTextWithNoRecentEchoFileIsArmedInTheBackground) {
  plant_old_future_file("a");
  EXPECT_TRUE(check_echo_guard(kHuge, "p", "a"));  // the ordinary path reads it
  RunEchoGuard guard;
  auto before = platform::unix_seconds(platform::now_utc());
  EXPECT_FALSE(guard.check(kHuge, "p", "a"));
  guard.settle();
  auto stored = std::stoll(test::read_all(file_of("a")));
  EXPECT_GE(stored, before + 30);
  EXPECT_LE(stored, platform::unix_seconds(platform::now_utc()) + 30);
}

// A file armed moments ago by an earlier run, this node's or not, sends the text to the
// ordinary path, which finds the echo.
TEST_F(RunEcho, FileArmedByAnEarlierRunIsStillCaught) {
  {
    RunEchoGuard earlier;
    EXPECT_FALSE(earlier.check(kHuge, "p", "a"));
  }  // gone: its arming is settled
  EXPECT_TRUE(RunEchoGuard().check(kHuge, "p", "a"));
  EXPECT_FALSE(check_echo_guard(kHuge, "p", "b"));
  EXPECT_TRUE(RunEchoGuard().check(kHuge, "p", "b"));
}

// Files this run armed for other nodes cannot be this node's, so they keep the fast path open
// (the planted file for "b" shows it is not read); a revisit of the same node is hashed and
// caught.
TEST_F(RunEcho, OwnFilesOfOtherNodesAreIgnoredButARevisitIsCaught) {
  plant_old_future_file("b");
  RunEchoGuard guard;
  EXPECT_FALSE(guard.check(kHuge, "p", "a"));
  EXPECT_FALSE(guard.check(kHuge, "p", "b"));
  EXPECT_TRUE(guard.check(kHuge, "p", "a"));
  EXPECT_TRUE(guard.check(kHuge, "p", "b"));
}

// Another process visiting the same key while this run's node is still running finds the
// echo, as it would had the file been written at the check.
TEST_F(RunEcho, ArmingIsVisibleToOtherRunsBeforeItIsSettled) {
  RunEchoGuard guard;
  EXPECT_FALSE(guard.check(kHuge, "p", "a"));
  for (int i = 0; i < 200 && ::access(file_of("a").c_str(), F_OK) != 0; ++i) ::usleep(10000);
  EXPECT_TRUE(check_echo_guard(kHuge, "p", "a"));
}

// The key joins pipe, id and text with colons, so node "a" given "b:" and a text has the key
// of node "a:b" given that text: that node's file is an echo for it, even while it is being
// hashed (a text long enough for that to take a while).
TEST_F(RunEcho, AnotherNodesFileCanStillBeThisNodesKey) {
  const std::string text(4 * kEchoBackgroundBytes, 'h'), prefixed = "b:" + text;
  RunEchoGuard guard;
  EXPECT_FALSE(guard.check(text, "p", "a:b"));
  EXPECT_TRUE(guard.check(prefixed, "p", "a"));
}

}  // namespace
}  // namespace ravlo::orchestrator
