#include "orchestrator/echo_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/clock.h"
#include "support/children.h"
#include "support/sandbox.h"
#include "support/wait.h"

namespace ravlo::orchestrator {
namespace {

const std::string kLarge(500, 'a');
const std::string kHuge(kEchoBackgroundBytes, 'h');

std::int64_t now() { return util::unix_seconds(platform::now_utc()); }

// The guard of a nested run, unless a test says otherwise.
class EchoGuard : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ScopedCwd cwd{dir.path()};
  test::ScopedEnv nested{kNestedRunMark, kNestedRunMarkValue};
  CacheFolder cache;
  RunEchoGuard guard{cache};

  std::string file_of(const std::string& pipe, const std::string& id,
                      const std::string& text = kLarge) {
    return dir.path() + "/.pipe_cache/" + echo_file_name(text, pipe, id);
  }
  std::int64_t stored(const std::string& pipe, const std::string& id,
                      const std::string& text = kLarge) {
    return std::stoll(test::read_all(file_of(pipe, id, text)));
  }
  // The guard's answer for `text` at node `id` of pipe "p", as a run's next visit asks it.
  bool check(const std::string& text, const std::string& id) { return guard.check(text, "p", id); }
  // What another run in the same folder finds for the key meanwhile.
  static bool elsewhere(const std::string& text, const std::string& pipe, const std::string& id) {
    CacheFolder its_cache;
    RunEchoGuard other{its_cache};
    return other.check(text, pipe, id);
  }
  // An echo file for the key with a far-future time, last modified long ago (edited by hand).
  void plant_old_future_file(const std::string& id, const std::string& text = kHuge) {
    ::mkdir(".pipe_cache", 0755);
    test::write_text(file_of("p", id, text), "99999999999");
    timespec long_ago[2] = {{::time(nullptr) - 4000, 0}, {::time(nullptr) - 4000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file_of("p", id, text).c_str(), long_ago, 0), 0);
  }
};

TEST_F(EchoGuard, SmallTextsAreNeverEchoes) {
  EXPECT_FALSE(check(std::string(499, 'a'), {"n1"}));
  EXPECT_FALSE(elsewhere(std::string(499, 'a'), "p", "n1"));
  EXPECT_NE(::access(".pipe_cache", F_OK), 0);
}

// While the node works on the text its file holds a time to come, and another run given the same
// text at that node passes it over; once the node ends, the file holds that moment, and the same
// text runs the node again.
TEST_F(EchoGuard, TextIsAnEchoOnlyWhileItsNodeIsAtWork) {
  EXPECT_EQ(echo_file_name(kLarge, "p", "n1"), "echo_6735e147fc181ea2.tmp");
  auto before = now();
  EXPECT_FALSE(check(kLarge, {"n1"}));
  EXPECT_GE(stored("p", "n1"), before + 30);
  EXPECT_LE(stored("p", "n1"), now() + 30);
  EXPECT_TRUE(elsewhere(kLarge, "p", "n1"));
  EXPECT_FALSE(elsewhere(kLarge, "p", "n2"));  // another node or pipe has a key of its own
  EXPECT_FALSE(elsewhere(kLarge, "q", "n1"));
  EXPECT_NE(file_of("p", "n2"), file_of("q", "n1"));

  before = now();
  guard.release();
  EXPECT_GE(stored("p", "n1"), before);
  EXPECT_LE(stored("p", "n1"), now());
  EXPECT_FALSE(elsewhere(kLarge, "p", "n1"));
  EXPECT_FALSE(check(kLarge, {"n1"}));  // a visit after the first one's end
}

// A file someone set far ahead is an echo, whoever wrote it: the node is passed over and the file
// left as it is, by the check and by the end of the visit.
TEST_F(EchoGuard, FileSetAheadPassesTheNodeOverUntouched) {
  ::mkdir(".pipe_cache", 0755);
  for (std::string content : {" 99999999999 \n", "+99999999999.5"}) {
    SCOPED_TRACE(content);
    test::write_text(file_of("p", "n1"), content);
    EXPECT_TRUE(check(kLarge, {"n1"}));
    guard.release();
    EXPECT_EQ(test::read_all(file_of("p", "n1")), content);
  }
}

// Only what this visit wrote is set to the end: a time another writer put there meanwhile is
// theirs.
TEST_F(EchoGuard, EndLeavesAnotherWritersTime) {
  EXPECT_FALSE(check(kLarge, {"n1"}));
  test::write_text(file_of("p", "n1"), "99999999999");
  guard.release();
  EXPECT_EQ(test::read_all(file_of("p", "n1")), "99999999999");
}

TEST_F(EchoGuard, ExpiredOrUnreadableFilesAreArmedAnew) {
  ::mkdir(".pipe_cache", 0755);
  for (std::string content : {"1000", "", "soon", "12abc", "\xFF"}) {
    SCOPED_TRACE(content);
    test::write_text(file_of("p", "n1"), content);
    EXPECT_FALSE(check(kLarge, {"n1"}));
    EXPECT_GT(stored("p", "n1"), now());
  }
}

// A run without the mark never passes a node over, whatever the file holds and whoever is at work
// on the text, and it arms the node's file while the node works all the same, so that a nested run
// it starts finds the node at work.
TEST_F(EchoGuard, RunNotNestedNeverPassesANodeOver) {
  struct Case {
    const char* what;
    std::optional<std::string> mark;
    std::string text;
    bool another_at_work;  // else a file set far ahead by hand
  } cases[] = {
      {"no mark, a file set ahead", std::nullopt, kLarge, false},
      {"no mark, another run at work", std::nullopt, kLarge, true},
      {"no mark, a large text", std::nullopt, kHuge, false},
      {"a mark of another value", "0", kLarge, false},
      {"an empty mark", "", kHuge, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(".pipe_cache");
    ::mkdir(".pipe_cache", 0755);
    test::write_text(file_of("p", "n1", c.text), "99999999999");
    CacheFolder its_cache;
    RunEchoGuard at_work{its_cache};
    if (c.another_at_work) {
      std::filesystem::remove(file_of("p", "n1", c.text));
      ASSERT_FALSE(at_work.check(c.text, "p", "n1"));
      at_work.arm(c.text);
    }
    test::ScopedEnv mark{kNestedRunMark, c.mark};
    CacheFolder not_nested_cache;
    RunEchoGuard not_nested{not_nested_cache};
    const auto before = now();
    EXPECT_FALSE(not_nested.check(c.text, "p", "n1"));
    not_nested.arm(c.text);
    EXPECT_GE(stored("p", "n1", c.text), before + 30);
    not_nested.release();
    EXPECT_LE(stored("p", "n1", c.text), now());
  }
}

TEST_F(EchoGuard, BlockedFolderIsSilent) {
  test::write_text(".pipe_cache", "a file in the way");
  EXPECT_FALSE(check(kLarge, {"n1"}));
  EXPECT_FALSE(check(kLarge, {"n1"}));
}

// A project from someone else may hold anything at an echo file's name: it is no echo, what it
// leads to is left as it is, and no read waits for a writer.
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
    EXPECT_TRUE(test::ends_in_child([] { return !elsewhere(kLarge, "p", "n1"); },
                                    std::string("the echo guard to pass ") + c.what));
    EXPECT_EQ(test::read_all(users), c.users_text);
  }
}

// A file longer than any expiry time could be is no echo file: it is not read (a sparse
// gigabyte costs nothing), and is armed anew like an unreadable one.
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
    EXPECT_EQ(check(kLarge, {"n1"}), c.live);
    if (!c.live) {
      EXPECT_LE(test::read_all(echo).size(), 20u);  // armed anew
    }
    guard.release();
  }
}

// A file that group or others may write could hold anyone's time: it is no echo, and the run
// that arms it anew leaves it writable by its owner alone.
TEST_F(EchoGuard, FileOthersMayWriteIsNoEcho) {
  ::mkdir(".pipe_cache", 0755);
  for (mode_t mode : {0664, 0646, 0666}) {
    SCOPED_TRACE(mode);
    const std::string echo = file_of("p", "n1");
    test::write_text(echo, "99999999999");
    ASSERT_EQ(::chmod(echo.c_str(), mode), 0);
    EXPECT_FALSE(check(kLarge, {"n1"}));
    struct stat st {};
    ASSERT_EQ(::stat(echo.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_TRUE(elsewhere(kLarge, "p", "n1"));  // armed, by us alone
    guard.release();
  }
}

// Whatever the umask, what the guard makes only its owner may write: the folder (a set-group-id
// bit it takes from a team's folder above stays) and the echo files.
TEST_F(EchoGuard, WhatItMakesOnlyItsOwnerMayWrite) {
  ASSERT_EQ(::chmod(dir.path().c_str(), 02775), 0);
  for (mode_t umask : {0002, 0000}) {
    SCOPED_TRACE(umask);
    std::filesystem::remove_all(".pipe_cache");
    const mode_t saved = ::umask(umask);
    CacheFolder its_cache;  // a run's own: it makes the folder anew
    RunEchoGuard its_guard{its_cache};
    EXPECT_FALSE(its_guard.check(kLarge, "p", "n1"));
    ::umask(saved);
    struct stat folder {
    }, file{};
    ASSERT_EQ(::stat(".pipe_cache", &folder), 0);
    ASSERT_EQ(::stat(file_of("p", "n1").c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 07777, 02755u);
    EXPECT_EQ(file.st_mode & 07777, 0644u);
  }
}

// --- large texts: a nested run hashes them before its node starts, any other beside its child ---

// Whether the gate's descriptor is readable, waiting for it within the hang guard.
bool becomes_ready(platform::InputGate& gate) {
  pollfd ready{gate.ready_fd(), POLLIN, 0};
  return ::poll(&ready, 1, 60'000) == 1;
}

// The guard of a run that is not nested, beside the fixture's.
struct NotNested {
  CacheFolder cache;
  std::optional<RunEchoGuard> guard;
  NotNested() {
    test::ScopedEnv no_mark(kNestedRunMark, std::nullopt);
    guard.emplace(cache);
  }
};

// However long ago it was modified, a live echo file is found, beside other files of every age
// and content.
TEST_F(EchoGuard, LiveFileIsNeverOverlooked) {
  plant_old_future_file("a");
  test::write_text(".pipe_cache/echo_0123456789abcdef.tmp", "1000");
  test::write_text(".pipe_cache/echo_fedcba9876543210.tmp", "soon");
  EXPECT_TRUE(check(kHuge, {"a"}));
  EXPECT_EQ(test::read_all(file_of("p", "a", kHuge)), "99999999999");
}

// A run that is not nested needs no hash for its answer: the file is armed through the gate once
// the hash is known, with the time of the check, and a nested run then finds it.
TEST_F(EchoGuard, LargeTextIsArmedThroughItsGate) {
  ::mkdir(".pipe_cache", 0755);
  test::write_text(file_of("p", "a", kHuge), "1000");  // expired
  NotNested run;
  auto before = now();
  EXPECT_FALSE(run.guard->check(kHuge, "p", "a"));
  EXPECT_EQ(test::read_all(file_of("p", "a", kHuge)), "1000");  // until the hash is known
  auto gate = run.guard->gate(kHuge);
  ASSERT_NE(gate, nullptr);
  ASSERT_TRUE(becomes_ready(*gate));
  gate->open();
  EXPECT_EQ(run.guard->gate(kHuge), nullptr);
  EXPECT_GE(stored("p", "a", kHuge), before + 30);
  EXPECT_LE(stored("p", "a", kHuge), now() + 30);
  EXPECT_TRUE(elsewhere(kHuge, "p", "a"));
  gate.reset();
  run.guard->release();
  EXPECT_LE(stored("p", "a", kHuge), now());
}

// A node that hands its text on otherwise arms it at once; one whose gate went before it opened
// (its child stopped reading) gave nobody the whole text, and leaves the file as it was. No
// hashing reads a text once the guard is told it goes.
TEST_F(EchoGuard, LargeTextArmedAtOnceOrNotAtAll) {
  NotNested run;
  EXPECT_FALSE(run.guard->check(kHuge, "p", "a"));
  run.guard->arm(kHuge);
  EXPECT_EQ(run.guard->gate(kHuge), nullptr);
  EXPECT_TRUE(elsewhere(kHuge, "p", "a"));
  run.guard->release();
  const auto ended = stored("p", "a", kHuge);
  EXPECT_LE(ended, now());

  for (int visit = 0; visit < 3; ++visit) {
    auto text = std::make_unique<std::string>(kHuge);
    EXPECT_FALSE(run.guard->check(*text, "p", "a"));
    auto gate = run.guard->gate(*text);
    ASSERT_NE(gate, nullptr);
    gate.reset();
    run.guard->release();
    run.guard->settle();
    text.reset();
    EXPECT_EQ(stored("p", "a", kHuge), ended);
  }
}

// An output hashed as it arrives gives the next text its key once that output is the text, in
// the same storage; a text it is not (other bytes, or a node passed over in between) is hashed
// anew.
TEST_F(EchoGuard, OutputHashedAsItArrivesKeysTheNextText) {
  plant_old_future_file("b");
  struct Case {
    const char* what;
    bool taken_up;     // the output is the next text as it is
    const char* next;  // the node checked with it
    bool echo;
  } cases[] = {
      {"the next node", true, "b", true},
      {"an output not taken up", false, "b", true},
      {"a node passed over in between", true, "c", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string output = kHuge;
    auto follow = guard.follow(kHuge.size(), "p", std::string("b"));
    ASSERT_NE(follow, nullptr);
    follow->filled(output.data(), output.size() / 2);
    follow->filled(output.data(), output.size());
    guard.end_follow(std::move(follow),
                     c.taken_up ? std::optional<std::string_view>(output) : std::nullopt);
    guard.replaced(output);
    EXPECT_EQ(check(output, c.next), c.echo);
    guard.settle();
  }
  EXPECT_EQ(guard.follow(kEchoBackgroundBytes - 1, "p", std::string("b")), nullptr);
  EXPECT_EQ(guard.follow(kHuge.size(), "p", std::nullopt), nullptr);
}

// The node checked first is an echo; the next one, given the same text, is checked on a key of
// its own.
TEST_F(EchoGuard, NodeAfterAnEchoIsCheckedOnItsOwnKey) {
  plant_old_future_file("a");
  EXPECT_TRUE(check(kHuge, "a"));
  EXPECT_FALSE(check(kHuge, "b"));
  EXPECT_TRUE(elsewhere(kHuge, "p", "b"));
}

}  // namespace
}  // namespace ravlo::orchestrator
