#include "platform/reach.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <latch>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/path.h"
#include "support/accounts.h"
#include "support/open_watch.h"
#include "support/sandbox.h"

namespace ravlo::platform {
namespace {

namespace fs = std::filesystem;
using test::read_all;

constexpr uid_t kTheirs = 65534;

// "ok", or the reason and the entry that failed.
template <class T>
std::string outcome(const Reaching<T>& done) {
  return done ? "ok" : describe(done.error()) + " at " + done.error().path;
}

void give_away(const std::string& path) { ASSERT_EQ(::lchown(path.c_str(), kTheirs, kTheirs), 0); }

// Whose each hop is counts, at any hop, and the hop refused is the one named.
TEST(Reach, AnotherUsersEntryOrLinkIsRefusedAtTheHopItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  test::TempDir dir;
  const std::string d = dir.path(), mine = dir.write("mine", "x"),
                    theirs = dir.write("theirs", "x");
  give_away(theirs);
  fs::create_symlink(theirs, d + "/to_theirs");
  fs::create_symlink(mine, d + "/their_link");
  give_away(d + "/their_link");
  fs::create_symlink("their_link", d + "/to_their_link");
  fs::create_directories(d + "/sub");
  fs::create_symlink(d + "/sub", d + "/their_folder_link");
  give_away(d + "/their_folder_link");
  dir.write("sub/file", "x");
  fs::create_symlink("their_folder_link/file", d + "/through_their_link");
  fs::create_symlink("sub", d + "/my_link");
  fs::create_symlink("my_link/../my_link/file", d + "/my_chain");
  const std::string refused = "owned by another user (uid 65534) at ";
  struct Case {
    std::string name, fixed;
  } cases[] = {
      {"mine", "ok"},
      {"theirs", refused + d + "/theirs"},
      {"to_theirs", refused + d + "/theirs"},
      {"their_link", refused + d + "/their_link"},
      {"to_their_link", refused + d + "/their_link"},
      {"their_folder_link/file", refused + d + "/their_folder_link"},
      {"through_their_link", refused + d + "/their_folder_link"},
      {"my_chain", "ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(open_file({}, d + "/" + c.name, O_RDONLY, kFound)), c.fixed) << c.name;
    EXPECT_EQ(outcome(open_file({}, d + "/" + c.name, O_RDONLY, kAsGiven)), "ok") << c.name;
  }
  test::ScopedEnv sudo("SUDO_UID", "65534");  // root through sudo, run by that user
  for (const Case& c : cases)
    EXPECT_EQ(outcome(open_file({}, d + "/" + c.name, O_RDONLY, kFound)), "ok") << c.name;
}

// Where others can write the folder (a 1777 one, another user's, one a shared group may
// write), a link of another user is not followed even for a path the user named, and no file of
// theirs, nor one with a second link, is written; as the kernel's protected_symlinks and
// protected_regular. Our own links are followed, our own files written.
TEST(Reach, InAFolderOthersCanWriteOnlyOurLinksAndFilesAreUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  struct Folder {
    const char* what;
    mode_t mode;
    uid_t owner;
    gid_t group;
  } folders[] = {{"sticky for all", 01777, 0, 0},
                 {"another user's", 0755, kTheirs, kTheirs},
                 {"a shared group's", 0775, 0, kTheirs}};
  for (const Folder& f : folders) {
    SCOPED_TRACE(f.what);
    test::TempDir dir;
    const std::string s = dir.path("s"), precious = dir.write("precious", "root's own");
    fs::create_directories(s);
    ASSERT_EQ(::chown(s.c_str(), f.owner, f.group), 0);
    ASSERT_EQ(::chmod(s.c_str(), f.mode), 0);
    fs::create_symlink(precious, s + "/their_link");
    give_away(s + "/their_link");
    const std::string elsewhere = dir.write("elsewhere", "ours, elsewhere");
    fs::create_symlink(elsewhere, s + "/our_link");
    give_away(dir.write("s/their_file", "theirs"));
    fs::create_hard_link(precious, s + "/two_links");
    dir.write("s/our_file", "ours");
    const std::string their_link = "owned by another user (uid 65534) at " + s + "/their_link";
    struct Case {
      std::string name, read, written;
    } cases[] = {
        {"their_link", their_link, their_link},
        {"our_link", "ok", "ok"},
        {"their_file", "ok", "owned by another user (uid 65534) at " + s + "/their_file"},
        {"two_links", "ok", "it has another link at " + s + "/two_links"},
        {"our_file", "ok", "ok"},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(outcome(open_file({}, s + "/" + c.name, O_RDONLY, kAsGiven)), c.read) << c.name;
      EXPECT_EQ(outcome(open_or_make({}, s + "/" + c.name, O_WRONLY | O_APPEND, kAsGiven)), c.written)
          << c.name;
      EXPECT_EQ(outcome(replace_file({}, s + "/" + c.name, "new", kAsGiven)), c.written) << c.name;
    }
    EXPECT_EQ(test::read_all(precious), "root's own");
    EXPECT_EQ(test::read_all(s + "/their_file"), "theirs");
    EXPECT_EQ(test::read_all(s + "/our_file"), "new");
  }
}

// In a folder of another user nothing is made at a fixed name; under sudo, what is made in the
// invoking user's folder is theirs.
TEST(Reach, FixedNamesAreMadeOnlyInATrustedFolderAndGivenToTheSudoUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
  test::TempDir dir;
  const std::string theirs = dir.path("theirs");
  fs::create_directories(theirs);
  ASSERT_EQ(::chown(theirs.c_str(), kTheirs, kTheirs), 0);
  const std::string folder_theirs = "its folder is owned by another user (uid 65534) at ";
  const std::string ledger = theirs + "/ledger", manifest = theirs + "/manifest",
                    cache = theirs + "/cache";
  EXPECT_EQ(outcome(open_or_make({}, ledger, O_WRONLY, kFound)), folder_theirs + ledger);
  EXPECT_EQ(outcome(replace_file({}, manifest, "x", kFound)), folder_theirs + manifest);
  EXPECT_EQ(outcome(hold_own_folder({}, cache, Missing::make)), folder_theirs + cache);
  EXPECT_TRUE(fs::is_empty(theirs));
  EXPECT_EQ(outcome(open_or_make({}, theirs + "/tee.txt", O_WRONLY, kAsGiven)), "ok");  // as given

  test::ScopedEnv sudo("SUDO_UID", "65534");
  ASSERT_EQ(outcome(open_or_make({}, ledger, O_WRONLY, kFound)), "ok");
  ASSERT_EQ(outcome(replace_file({}, manifest, "x", kFound)), "ok");
  ASSERT_EQ(outcome(hold_own_folder({}, cache, Missing::make)), "ok");
  for (const char* name : {"ledger", "manifest", "cache"}) {
    struct stat st {};
    ASSERT_EQ(::lstat((theirs + "/" + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_uid, kTheirs) << name;
    EXPECT_EQ(st.st_gid, kTheirs) << name;
  }
}

// A name that is found by its path once more later (a script the interpreter opens) leads to what
// was looked at only where no one else can put another entry on its way: folders of ours, and
// our entries in a sticky folder of ours.
TEST(Reach, ANameIsSteadyOnlyWhereNoOneElseCanPutAnotherEntryOnItsWay) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
  test::TempDir dir;
  test::ScopedCwd here(dir.path());
  struct Folder {
    const char* name;
    mode_t mode;
    uid_t owner;
  } folders[] = {
      {"ours", 0755, 0}, {"theirs", 0755, kTheirs}, {"open", 0777, 0}, {"sticky", 01777, 0}};
  for (const Folder& f : folders) {
    const std::string name = f.name;
    dir.write(name + "/sub/file", "x");
    dir.write(name + "/file", "x");
    ASSERT_EQ(::chown(f.name, f.owner, f.owner), 0);
    ASSERT_EQ(::chmod(f.name, f.mode), 0);
  }
  fs::create_symlink("theirs/sub", "into_theirs");
  const struct Case {
    const char* name;
    bool steady;
  } cases[] = {
      {"ours/file", true},        {"ours/sub/file", true},     {"theirs/file", false},
      {"theirs/sub/file", false}, {"open/file", false},        {"sticky/file", true},
      {"sticky/sub/file", true},  {"into_theirs/file", false},
  };
  for (const Case& c : cases) {
    auto place = reach({}, c.name, kFound);
    ASSERT_TRUE(place && place->found()) << c.name;
    EXPECT_EQ(place->steady, c.steady) << c.name;
  }
}

// Links are followed as the kernel follows them, and no further; a link's target may be
// absolute, relative, or "/".
TEST(Reach, LinksAreFollowedAsTheKernelFollowsThem) {
  test::TempDir dir;
  const std::string d = dir.path();
  dir.write("end", "x");
  fs::create_symlink("end", d + "/l0");
  for (int i = 1; i <= kMaxLinks; ++i)
    fs::create_symlink("l" + std::to_string(i - 1), d + "/l" + std::to_string(i));
  EXPECT_EQ(outcome(open_file({}, d + "/l39", O_RDONLY, kAsGiven)), "ok");  // 40 links
  EXPECT_EQ(outcome(open_file({}, d + "/l40", O_RDONLY, kAsGiven)),
            os_error(ELOOP) + " at " + d + "/l0");
  fs::create_symlink("loop", d + "/loop");
  EXPECT_EQ(outcome(hold_own_folder({}, d + "/loop", Missing::make)),
            os_error(ELOOP) + " at " + d + "/loop");
  fs::create_symlink("/", d + "/root");
  auto root = hold_own_folder({}, d + "/root", Missing::leave);
  ASSERT_TRUE(root);
  EXPECT_TRUE(list_directory({*root, "etc"}));
  fs::create_symlink("../" + fs::path(d).filename().string() + "/end", d + "/up_and_back");
  test::ScopedCwd here(d);
  EXPECT_EQ(outcome(open_file({}, "up_and_back", O_RDONLY, kFound)), "ok");
}

// What an operation came to: "ok", or the reason alone.
template <class T>
std::string reason(const Reaching<T>& done) {
  return done ? "ok" : describe(done.error());
}

Reaching<void> replace_file(const std::string& path, std::string_view data, Rule rule = kAsGiven) {
  return platform::replace_file({}, path, data, rule);
}

class ReplaceFile : public ::testing::Test {
 protected:
  test::TempDir dir;
  // The names in the folder, so that a leftover temporary shows.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      out.push_back(entry.path().filename().string());
    std::ranges::sort(out);
    return out;
  }
  static mode_t mode_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
  }
};

TEST_F(ReplaceFile, ConcurrentWritersLeaveOneWholeFile) {
  const std::string path = dir.file("m.json");
  constexpr int kWriters = 8;
  std::vector<std::string> contents;
  for (int i = 0; i < kWriters; ++i)
    contents.push_back(std::string(static_cast<std::size_t>(kWriters - i) * 64 * 1024, 'a' + i));
  for (int round = 0; round < 10; ++round) {
    std::latch start(kWriters);
    std::vector<std::thread> writers;
    for (const auto& text : contents)
      writers.emplace_back([&, &text = text] {
        start.arrive_and_wait();
        EXPECT_TRUE(replace_file(path, text));
      });
    for (auto& writer : writers) writer.join();
    std::string result = read_all(path);
    EXPECT_NE(std::ranges::find(contents, result), contents.end())
        << "round " << round << ": " << result.size() << " bytes, from '" << result.front()
        << "' to '" << result.back() << "'";
  }
  EXPECT_EQ(names(), std::vector<std::string>{"m.json"});
}

TEST_F(ReplaceFile, FailedWriteLeavesTheFileAsItWas) {
  const std::string path = dir.write("m.json", "old");
  {
    test::ScopedFileSizeLimit full_disk(4096);
    EXPECT_FALSE(replace_file(path, std::string(64 * 1024, 'x')));
  }
  EXPECT_EQ(read_all(path), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"m.json"});
  EXPECT_FALSE(replace_file(dir.file("missing/m.json"), "x"));  // folders are the caller's
}

TEST_F(ReplaceFile, NewFilesFollowTheUmaskExistingOnesKeepTheirMode) {
  mode_t previous = ::umask(027);
  ASSERT_TRUE(replace_file(dir.file("new"), "1"));
  ::umask(previous);
  EXPECT_EQ(mode_of(dir.file("new")), 0640);

  const std::string kept = dir.write("kept", "old");
  ::chmod(kept.c_str(), 0604);
  ASSERT_TRUE(replace_file(kept, "new"));
  EXPECT_EQ(read_all(kept), "new");
  EXPECT_EQ(mode_of(kept), 0604);

  if (::geteuid() != 0) {  // the superuser may write anything
    ::chmod(kept.c_str(), 0444);
    EXPECT_FALSE(replace_file(kept, "newer"));
    EXPECT_EQ(read_all(kept), "new");
  }
}

TEST_F(ReplaceFile, SymbolicLinksAreFollowedAndKept) {
  const std::string real = dir.write("data/real.txt", "old");
  fs::create_symlink("data/real.txt", dir.file("link"));
  fs::create_symlink("link", dir.file("link-to-link"));
  ASSERT_TRUE(replace_file(dir.file("link-to-link"), "new"));
  EXPECT_TRUE(fs::is_symlink(dir.file("link")));
  EXPECT_TRUE(fs::is_symlink(dir.file("link-to-link")));
  EXPECT_EQ(read_all(real), "new");
  EXPECT_EQ(names(), (std::vector<std::string>{"data", "link", "link-to-link"}));

  fs::create_symlink("data/later.txt", dir.file("dangling"));
  ASSERT_TRUE(replace_file(dir.file("dangling"), "made"));
  EXPECT_TRUE(fs::is_symlink(dir.file("dangling")));
  EXPECT_EQ(read_all(dir.file("data/later.txt")), "made");

  fs::create_symlink("loop", dir.file("loop"));
  EXPECT_FALSE(replace_file(dir.file("loop"), "x"));
}

TEST_F(ReplaceFile, WhatIsNoRegularFileIsWrittenInto) {
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(replace_file(fifo, "through"));
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  EXPECT_STREQ(got, "through");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_FALSE(replace_file(dir.path(), "x"));  // a folder
}

// A name of ours in someone else's folder: a link or a FIFO there is replaced, not followed or
// fed; a regular file is replaced as ever, its mode kept.
TEST_F(ReplaceFile, WithTheLastLinkRefusedWhatIsAtTheNameIsReplaced) {
  const std::string outside = dir.write("outside/precious.txt", "precious");
  const std::string link = dir.file("link"), fifo = dir.file("fifo"), kept = dir.file("kept");
  fs::create_symlink(outside, link);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  dir.write("kept", "old");
  ::chmod(kept.c_str(), 0640);
  for (const std::string& path : {link, fifo, kept}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(replace_file(path, "manifest", kHeld));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(read_all(path), "manifest");
  }
  EXPECT_EQ(read_all(outside), "precious");
  EXPECT_EQ(mode_of(kept), 0640u);
  EXPECT_EQ(names(), (std::vector<std::string>{"fifo", "kept", "link", "outside"}));
  EXPECT_FALSE(replace_file(dir.path("outside"), "x", kHeld));  // a folder
  EXPECT_EQ(read_all(outside), "precious");
}

// A fixed name opens only as a regular file, through a link only where links are followed;
// anything else fails at once, a FIFO without a writer included.
TEST(ReachedFile, OnlyARegularFileOpens) {
  test::TempDir dir;
  const std::string d = dir.path(), file = dir.write("file", "text");
  fs::create_symlink(file, d + "/link");
  fs::create_symlink(d + "/none", d + "/dangling");
  ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
  fs::create_symlink(d + "/fifo", d + "/fifo_link");
  const std::string opens = "ok", loop = os_error(ELOOP), other = "not a regular file";
  struct Case {
    std::string path, refused, followed;
  } cases[] = {
      {file, opens, opens},
      {d + "/link", loop, opens},
      {d + "/dangling", loop, os_error(ENOENT)},
      {d + "/fifo", other, other},
      {d + "/fifo_link", loop, other},
      {d, other, other},
      {"/dev/null", other, other},
  };
  test::OpenWatch watch;
  watch.add(d + "/fifo");
  for (const Case& c : cases)
    for (auto [rule, want] : {std::pair{kHeld, c.refused}, std::pair{kAsGiven, c.followed}})
      EXPECT_EQ(reason(open_file({}, c.path, O_RDONLY, rule)), want)
          << c.path << (rule.last_link == LastLink::refuse ? " refused" : " followed");
  EXPECT_EQ(watch.opened(), std::vector<std::string>{});  // looked at, not opened
  Reaching<Fd> linked = open_file({}, d + "/link", O_RDONLY, kAsGiven);
  ASSERT_TRUE(linked);
  EXPECT_EQ(read_text_from(linked->get()), "text");
}

// A missing file is made: never through a link where links are refused, at a dangling link's
// target where they are followed.
TEST(ReachedFile, MakesOnlyWhatIsMissing) {
  test::TempDir dir;
  const std::string d = dir.path();
  fs::create_symlink(d + "/target", d + "/dangling");
  EXPECT_EQ(reason(open_or_make({}, d + "/dangling", O_WRONLY, kHeld)), os_error(ELOOP));
  EXPECT_FALSE(fs::exists(d + "/target"));
  EXPECT_TRUE(open_or_make({}, d + "/dangling", O_WRONLY, kAsGiven));
  EXPECT_TRUE(fs::is_regular_file(d + "/target"));
  EXPECT_TRUE(open_or_make({}, d + "/new", O_WRONLY, kHeld));
  EXPECT_TRUE(fs::is_regular_file(d + "/new"));
  EXPECT_EQ(reason(open_file({}, d + "/none", O_RDONLY, kHeld)), os_error(ENOENT));
}

// A checked write replaces a longer content whole, and cuts nothing it has not checked.
TEST(ReachedFile, WriteOverCutsOnlyARegularFile) {
  test::TempDir dir;
  const std::string d = dir.path(), file = dir.write("file", "a longer old content");
  ASSERT_TRUE(write_over({}, file, "new", kHeld));
  EXPECT_EQ(read_all(file), "new");
  ASSERT_TRUE(write_over({}, d + "/created", "made", kHeld));
  EXPECT_EQ(read_all(d + "/created"), "made");

  fs::create_symlink(file, d + "/link");
  EXPECT_EQ(reason(write_over({}, d + "/link", "x", kHeld)), os_error(ELOOP));
  EXPECT_EQ(read_all(file), "new");
  ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
  Fd reader(::open((d + "/fifo").c_str(), O_RDONLY | O_NONBLOCK));
  EXPECT_EQ(reason(write_over({}, d + "/fifo", "x", kAsGiven)), "not a regular file");
  char byte = 0;
  EXPECT_LE(::read(reader.get(), &byte, 1), 0);  // nothing came, though someone reads
}

TEST(OwnFolder, MadeWhereAskedAndOnlyAFolder) {
  test::TempDir dir;
  test::ScopedCwd here(dir.path());
  EXPECT_EQ(reason(hold_own_folder({}, "cache", Missing::leave)), os_error(ENOENT));
  EXPECT_FALSE(fs::exists(dir.path("cache")));
  EXPECT_TRUE(hold_own_folder({}, "cache", Missing::make));
  EXPECT_TRUE(fs::is_directory(dir.path("cache")));
  dir.write("file", "x");
  EXPECT_EQ(reason(hold_own_folder({}, "file", Missing::make)), os_error(ENOTDIR));
  fs::create_symlink(dir.path("file"), dir.path("link"));
  EXPECT_EQ(reason(hold_own_folder({}, "link", Missing::make)), os_error(ENOTDIR));
  fs::create_directory(dir.path("real"));
  fs::create_symlink(dir.path("real"), dir.path("real_link"));
  fs::create_symlink(dir.path("nowhere"), dir.path("dangling"));
  fs::create_symlink("real_link/nowhere", dir.path("dangling_through_a_link"));
  for (const char* name : {"dangling", "dangling_through_a_link"})
    EXPECT_EQ(reason(hold_own_folder({}, name, Missing::make)), os_error(ENOENT)) << name;
  EXPECT_FALSE(fs::exists(dir.path("nowhere")));  // never a dangling link's target
  EXPECT_FALSE(fs::exists(dir.path("real/nowhere")));
}

// The folders of a path the user named: every missing one made, relative or absolute, through
// one's own links; never past a file in the way or at a dangling link's target; and, where
// others can write, never where another user's link leads.
TEST(MakeFolders, MadeAlongThePathAsTheRuleFollowsIt) {
  test::TempDir dir;
  test::ScopedCwd here(dir.path());
  EXPECT_EQ(reason(make_folders({}, "a/b/../c", kAsGiven)), "ok");
  EXPECT_TRUE(fs::is_directory(dir.path("a/b")));
  EXPECT_TRUE(fs::is_directory(dir.path("a/c")));
  EXPECT_EQ(reason(make_folders({}, dir.path("abs/deep"), kAsGiven)), "ok");
  EXPECT_TRUE(fs::is_directory(dir.path("abs/deep")));
  fs::create_symlink(dir.path("a"), dir.path("mine"));
  EXPECT_EQ(reason(make_folders({}, "mine/d", kAsGiven)), "ok");
  EXPECT_TRUE(fs::is_directory(dir.path("a/d")));
  dir.write("file", "x");
  EXPECT_EQ(reason(make_folders({}, "file/sub", kAsGiven)), os_error(ENOTDIR));
  fs::create_symlink(dir.path("nowhere"), dir.path("dangling"));
  EXPECT_EQ(reason(make_folders({}, "dangling/sub", kAsGiven)), os_error(ENOENT));
  EXPECT_FALSE(fs::exists(dir.path("nowhere")));
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a link of another user";
  fs::create_directories(dir.path("shared"));
  ASSERT_EQ(::chmod(dir.path("shared").c_str(), 01777), 0);
  fs::create_directory(dir.path("ours"));
  fs::create_symlink(dir.path("ours"), dir.path("shared/theirs"));
  ASSERT_EQ(::lchown(dir.path("shared/theirs").c_str(), 65534, 65534), 0);
  EXPECT_EQ(reason(make_folders({}, "shared/theirs/sub", kAsGiven)),
            "owned by another user (uid 65534)");
  EXPECT_TRUE(fs::is_empty(dir.path("ours")));
}

// Once held, the folder is where files go, whatever is put at its name meanwhile.
TEST(OwnFolder, WritesGoToTheFolderHeldThoughItsNameIsSwapped) {
  test::TempDir dir;
  test::ScopedCwd here(dir.path());
  fs::create_directories(dir.path("elsewhere"));
  Reaching<Fd> held = hold_own_folder({}, "cache", Missing::make);
  ASSERT_TRUE(held);
  fs::rename(dir.path("cache"), dir.path("moved"));
  fs::create_symlink(dir.path("elsewhere"), dir.path("cache"));
  ASSERT_TRUE(write_over({held->get()}, "echo", "1", kHeld));
  ASSERT_TRUE(platform::replace_file({held->get()}, "manifest", "2", kHeld));
  EXPECT_EQ(read_all(dir.path("moved/echo")), "1");
  EXPECT_EQ(read_all(dir.path("moved/manifest")), "2");
  EXPECT_TRUE(fs::is_empty(dir.path("elsewhere")));
  auto names = list_directory({*held, "."});
  ASSERT_TRUE(names);
  std::ranges::sort(*names);
  EXPECT_EQ(*names, (std::vector<std::string>{"echo", "manifest"}));
}

// Only a group named after its user, with no one else in it, is that user's; a group without a
// name that can be read is named by its number.
TEST(PrivateGroup, TheAccountDatabaseDecides) {
  for (const uid_t user : {::geteuid(), uid_t{0}, uid_t{65534}, uid_t{3999999999}})
    EXPECT_EQ(private_group_of(user), test::private_group(user)) << user;
  EXPECT_EQ(private_group_of(3999999999), std::nullopt);
  EXPECT_EQ(group_name(65534), test::group_called(65534));
  EXPECT_EQ(group_name(3999999999), "3999999999");
}

}  // namespace
}  // namespace ravlo::platform
