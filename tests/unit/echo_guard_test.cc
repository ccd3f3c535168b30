#include "orchestrator/echo_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/clock.h"
#include "support/children.h"
#include "support/sandbox.h"
#include "support/wait.h"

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

// A project from someone else may hold anything at an echo file's name: it is no echo and
// counts as no live file, what it leads to is left as it is, and no read waits for a writer.
TEST_F(EchoGuard, NameThatIsNoFileOfTheCacheIsNoEcho) {
  const std::string users = dir.path("users.txt"), echo = file_of("p", "n1");
  struct Case {
    const char* what;
    std::string users_text;
    std::function<void()> plant;
  } cases[] = {
      {"a link to a user's file", "notes", [&] { std::filesystem::create_symlink(users, echo); }},
      {"a link to a file with a future time", "99999999999",
       [&] { std::filesystem::create_symlink(users, echo); }},
      {"a FIFO", "", [&] { ASSERT_EQ(::mkfifo(echo.c_str(), 0600), 0); }},
  };
  ::mkdir(".pipe_cache", 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_text(users, c.users_text);
    std::filesystem::remove(echo);
    c.plant();
    EXPECT_TRUE(test::ends_in_child(
        [] {
          return !check_echo_guard(kLarge, "p", "n1") && !RunEchoGuard::folder_holds_live_file();
        },
        std::string("the echo guard to pass ") + c.what));
    EXPECT_EQ(test::read_all(users), c.users_text);
  }
}

// A file longer than any expiry time could be is no echo file: it is not read (a sparse
// gigabyte costs nothing), counts as no live file, and is armed anew like an unreadable one.
TEST_F(EchoGuard, FileLongerThanAnyTimeIsNoEcho) {
  const std::string echo = file_of("p", "n1");
  struct Case {
    const char* what;
    std::string content;
    off_t size;  // the file cut or stretched to this
    bool live;
  } cases[] = {
      {"a far time in a kibibyte of blanks", "99999999999", 1024, true},
      {"a byte more", "99999999999", 1025, false},
      {"a sparse gigabyte", "99999999999", off_t{1} << 30, false},
  };
  ::mkdir(".pipe_cache", 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_text(echo, c.content + std::string(1024, ' '));
    ASSERT_EQ(::truncate(echo.c_str(), c.size), 0);
    EXPECT_EQ(RunEchoGuard::folder_holds_live_file(), c.live);
    EXPECT_EQ(check_echo_guard(kLarge, "p", "n1"), c.live);
    if (!c.live) {
      EXPECT_LE(test::read_all(echo).size(), 20u);  // armed anew
    }
  }
}

// --- the guard as a run consults it ---

const std::string kHuge(kEchoBackgroundBytes, 'h');

class RunEcho : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ScopedCwd cwd{dir.path()};
  CacheFolder cache;
  RunEchoGuard guard{cache};
  std::string file_of(const std::string& id, const std::string& text = kHuge) {
    return dir.path() + "/.pipe_cache/" + echo_file_name(text, "p", id);
  }
  // The guard's answer for `text` at node `ids[0]`, with the hashing of a text of its own.
  bool check(const std::string& text, std::vector<std::string> ids) {
    EchoHashes hashes;
    return guard.check(text, hashes, "p", ids);
  }
  // An echo file for the key with a far-future time, last modified long ago (edited by hand).
  void plant_old_future_file(const std::string& id) {
    ::mkdir(".pipe_cache", 0755);
    test::write_text(file_of(id), "99999999999");
    timespec long_ago[2] = {{::time(nullptr) - 4000, 0}, {::time(nullptr) - 4000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file_of(id).c_str(), long_ago, 0), 0);
  }
};

TEST_F(RunEcho, SmallTextsTakeTheOrdinaryPath) {
  EXPECT_FALSE(check(std::string(499, 'a'), {"n1"}));
  EXPECT_NE(::access(".pipe_cache", F_OK), 0);
  EXPECT_FALSE(check(kLarge, {"n1"}));
  EXPECT_TRUE(check(kLarge, {"n1"}));
}

// However long ago it was modified, a live echo file is found, beside other files of every age
// and content.
TEST_F(RunEcho, LiveFileIsNeverOverlooked) {
  plant_old_future_file("a");
  test::write_text(".pipe_cache/echo_0123456789abcdef.tmp", "1000");
  test::write_text(".pipe_cache/echo_fedcba9876543210.tmp", "soon");
  EXPECT_TRUE(check(kHuge, {"a"}));
  EXPECT_EQ(test::read_all(file_of("a")), "99999999999");
}

// With no live file in the folder the answer needs no hash; the file is armed once the hash is
// known, with the time of the check, and there when the hashing is stopped.
TEST_F(RunEcho, LargeTextIsArmedWithTheTimeOfItsCheck) {
  ::mkdir(".pipe_cache", 0755);
  test::write_text(file_of("a"), "1000");  // expired
  auto before = platform::unix_seconds(platform::now_utc());
  EchoHashes hashes;
  EXPECT_FALSE(guard.check(kHuge, hashes, "p", std::vector<std::string>{"a"}));
  hashes.stop();
  auto stored = std::stoll(test::read_all(file_of("a")));
  EXPECT_GE(stored, before + 30);
  EXPECT_LE(stored, platform::unix_seconds(platform::now_utc()) + 30);
}

// A file armed moments ago by an earlier run, this node's or not, is found.
TEST_F(RunEcho, FileArmedByAnEarlierRunIsStillCaught) {
  {
    CacheFolder its_cache;
    RunEchoGuard earlier(its_cache);
    EchoHashes hashes;
    EXPECT_FALSE(earlier.check(kHuge, hashes, "p", std::vector<std::string>{"a"}));
  }  // its hashing stopped with its file written
  EXPECT_TRUE(check(kHuge, {"a"}));
  EXPECT_FALSE(check_echo_guard(kHuge, "p", "b"));
  EXPECT_TRUE(check(kHuge, {"b"}));
}

// This run's own files of other nodes cannot be a node's key; a revisit of the same node with
// the same text is caught, also while the first visit's file still waits for its hash.
TEST_F(RunEcho, RevisitsAreCaught) {
  EchoHashes hashes;
  EXPECT_FALSE(guard.check(kHuge, hashes, "p", std::vector<std::string>{"a"}));
  EXPECT_FALSE(guard.check(kHuge, hashes, "p", std::vector<std::string>{"b"}));
  EXPECT_TRUE(guard.check(kHuge, hashes, "p", std::vector<std::string>{"a"}));
  EXPECT_TRUE(guard.check(kHuge, hashes, "p", std::vector<std::string>{"b"}));
}

// The node checked first is an echo; the next one, given the same text, finds its answer in
// the hashing started for it at the first check.
TEST_F(RunEcho, NodesThatWouldBeGivenTheSameTextAreHashedAlong) {
  plant_old_future_file("a");
  EchoHashes hashes;
  EXPECT_TRUE(guard.check(kHuge, hashes, "p", std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(hashes.has("b"));
  EXPECT_FALSE(guard.check(kHuge, hashes, "p", std::vector<std::string>{"b"}));
  EXPECT_TRUE(check_echo_guard(kHuge, "p", "b"));
}

// Another process visiting the same key while this run's node is still running finds the
// echo, as it would had the file been written at the check.
TEST_F(RunEcho, ArmingIsVisibleToOtherRunsBeforeTheHashingStops) {
  EchoHashes hashes;
  EXPECT_FALSE(guard.check(kHuge, hashes, "p", std::vector<std::string>{"a"}));
  ASSERT_TRUE(test::wait_until([&] { return ::access(file_of("a").c_str(), F_OK) == 0; },
                               "the echo file " + file_of("a")));
  EXPECT_TRUE(check_echo_guard(kHuge, "p", "a"));
}

// The key joins pipe, id and text with colons, so node "a" given "b:" and a text has the key
// of node "a:b" given that text: that node's file is an echo for it, even while it is being
// hashed (a text long enough for that to take a while).
TEST_F(RunEcho, AnotherNodesFileCanStillBeThisNodesKey) {
  const std::string text(4 * kEchoBackgroundBytes, 'h'), prefixed = "b:" + text;
  EchoHashes hashes, prefixed_hashes;
  EXPECT_FALSE(guard.check(text, hashes, "p", std::vector<std::string>{"a:b"}));
  EXPECT_TRUE(guard.check(prefixed, prefixed_hashes, "p", std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace ravlo::orchestrator
