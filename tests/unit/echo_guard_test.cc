#include "orchestrator/echo_guard.h"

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

}  // namespace
}  // namespace ravlo::orchestrator
