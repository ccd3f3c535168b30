/*
 * Tests how the platform layer reaches files and folders: replacing a file's content
 * (replace_file), opening (open_file), opening or creating (open_or_make), overwriting in place
 * (write_over), holding a folder (hold_own_folder), making folders (make_folders) and listing one
 * (list_directory). Each test builds a scratch tree in a test::TempDir, sometimes making it the
 * working directory, calls one operation and checks both the outcome string and what is left on
 * disk. The empty braced first argument means no held folder; the last test passes a held folder's
 * descriptor there instead, and relative names then land in that folder. The two rules below
 * differ only in what happens when the final component of a path is a symbolic link.
 */
#include "platform/reach.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "support/open_watch.h"
#include "support/sandbox.h"

namespace ravlo::platform {
namespace {

namespace fs = std::filesystem;
using test::read_all;

// Both rules accept an entry of any owner, so these tests never depend on who owns a file; kGiven
// follows a final link and kKept refuses one.
constexpr Rule kGiven{Owner::anyone, LastLink::follow};  // a path the user named
constexpr Rule kKept{Owner::anyone, LastLink::refuse};   // a name ravlo keeps

// What an operation came to: "ok", or the reason it failed.
template <class T>
std::string outcome(const Reaching<T>& done) {
  // Only the description is compared, not the entry it failed at, so expectations are bare strings
  // such as os_error(ENOENT).
  return done ? "ok" : describe(done.error());
}

// Defaults the rule to kGiven, so ReplaceFile tests pass only a path and content unless they mean
// to refuse a final link.
Reaching<void> replace_file(const std::string& path, std::string_view data, Rule rule = kGiven) {
  return platform::replace_file({}, path, data, rule);
}

class ReplaceFile : public ::testing::Test {
 protected:
  test::TempDir dir;
  // The names in the folder, so that a leftover temporary shows.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // directory_iterator lists a single level in no set order, so the names are sorted before
    // being compared with fixed vectors.
    for (const auto& entry : fs::directory_iterator(dir.path()))
      out.push_back(entry.path().filename().string());
    std::ranges::sort(out);
    return out;
  }
  // stat follows links, so this is the mode of the target; masking with 0777 drops the file type
  // and the setuid, setgid and sticky bits.
  static mode_t mode_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
  }
};

// Writer i writes (8 - i) * 64 KiB of the letter 'a' + i, so 512 KiB of 'a' down to 64 KiB of 'h';
// any mix of two writers' data matches none of the eight strings.
TEST_F(ReplaceFile, ConcurrentWritersLeaveOneWholeFile) {
  const std::string path = dir.file("m.json");
  constexpr int kWriters = 8;
  std::vector<std::string> contents;
  for (int i = 0; i < kWriters; ++i)
    contents.push_back(std::string(static_cast<std::size_t>(kWriters - i) * 64 * 1024, 'a' + i));
  for (int round = 0; round < 10; ++round) {
    // The latch lets no thread go on until all eight have arrived, so the replacements overlap as
    // much as possible.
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
  // After eighty replacements nothing but the file itself is left, so no temporary survives.
  EXPECT_EQ(names(), std::vector<std::string>{"m.json"});
}

TEST_F(ReplaceFile, FailedWriteLeavesTheFileAsItWas) {
  const std::string path = dir.write("m.json", "old");
  {
    // The limit holds only until the closing brace, so the 64 KiB write fails inside it while the
    // later read_all runs without it.
    test::ScopedFileSizeLimit full_disk(4096);
    EXPECT_FALSE(replace_file(path, std::string(64 * 1024, 'x')));
  }
  EXPECT_EQ(read_all(path), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"m.json"});
  // replace_file does not make missing parent folders.
  EXPECT_FALSE(replace_file(dir.file("missing/m.json"), "x"));  // folders are the caller's
}

TEST_F(ReplaceFile, NewFilesFollowTheUmaskExistingOnesKeepTheirMode) {
  // A new file gets 0666 with the umask bits cleared: 0666 & ~027 = 0640. The old umask is
  // restored at once so later files in the process are not affected.
  mode_t previous = ::umask(027);
  ASSERT_TRUE(replace_file(dir.file("new"), "1"));
  ::umask(previous);
  EXPECT_EQ(mode_of(dir.file("new")), 0640);

  const std::string kept = dir.write("kept", "old");
  ::chmod(kept.c_str(), 0604);
  ASSERT_TRUE(replace_file(kept, "new"));
  EXPECT_EQ(read_all(kept), "new");
  EXPECT_EQ(mode_of(kept), 0604);

  // The superuser passes permission checks, so only for another user can a 0444 file show that
  // replacement is refused and the content stays "new".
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
  // The replacement goes through two hops, link-to-link then link, to data/real.txt; both names
  // stay links and no temporary shows in names().
  ASSERT_TRUE(replace_file(dir.file("link-to-link"), "new"));
  EXPECT_TRUE(fs::is_symlink(dir.file("link")));
  EXPECT_TRUE(fs::is_symlink(dir.file("link-to-link")));
  EXPECT_EQ(read_all(real), "new");
  EXPECT_EQ(names(), (std::vector<std::string>{"data", "link", "link-to-link"}));

  fs::create_symlink("data/later.txt", dir.file("dangling"));
  // A dangling link is followed, and its missing target is made with the content.
  ASSERT_TRUE(replace_file(dir.file("dangling"), "made"));
  EXPECT_TRUE(fs::is_symlink(dir.file("dangling")));
  EXPECT_EQ(read_all(dir.file("data/later.txt")), "made");

  fs::create_symlink("loop", dir.file("loop"));
  EXPECT_FALSE(replace_file(dir.file("loop"), "x"));
}

// A FIFO at the name is written into, not replaced by a regular file.
TEST_F(ReplaceFile, WhatIsNoRegularFileIsWrittenInto) {
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reader opens first, and without blocking, so a reader already exists when replace_file
  // opens the FIFO for writing.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(replace_file(fifo, "through"));
  char got[16] = {};
  // "through" is 7 bytes; got was zeroed, so the string compare below finds its terminator.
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
  // The link's target is absolute and outside the entries being replaced, so the check after the
  // loop shows kKept never writes through it.
  fs::create_symlink(outside, link);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  dir.write("kept", "old");
  ::chmod(kept.c_str(), 0640);
  for (const std::string& path : {link, fifo, kept}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(replace_file(path, "manifest", kKept));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(read_all(path), "manifest");
  }
  EXPECT_EQ(read_all(outside), "precious");
  EXPECT_EQ(mode_of(kept), 0640u);
  // Each name now holds a regular file, link included, and no temporary is left.
  EXPECT_EQ(names(), (std::vector<std::string>{"fifo", "kept", "link", "outside"}));
  // A folder at the name is not replaced, and the file inside it is untouched.
  EXPECT_FALSE(replace_file(dir.path("outside"), "x", kKept));  // a folder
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
    for (auto [rule, want] : {std::pair{kKept, c.refused}, std::pair{kGiven, c.followed}})
      EXPECT_EQ(outcome(open_file({}, c.path, O_RDONLY, rule)), want)
          << c.path << (rule.last_link == LastLink::refuse ? " refused" : " followed");
  EXPECT_EQ(watch.opened(), std::vector<std::string>{});  // looked at, not opened
  // Reading through the returned descriptor gives the target's content, so the descriptor is for
  // the file the link points to.
  Reaching<Fd> linked = open_file({}, d + "/link", O_RDONLY, kGiven);
  ASSERT_TRUE(linked);
  EXPECT_EQ(read_text_from(linked->get()), "text");
}

// A missing file is made: never through a link where links are refused, at a dangling link's
// target where they are followed.
TEST(ReachedFile, MakesOnlyWhatIsMissing) {
  test::TempDir dir;
  const std::string d = dir.path();
  fs::create_symlink(d + "/target", d + "/dangling");
  // With the final link refused, nothing is created at the link's target.
  EXPECT_EQ(outcome(open_or_make({}, d + "/dangling", O_WRONLY, kKept)), os_error(ELOOP));
  EXPECT_FALSE(fs::exists(d + "/target"));
  EXPECT_TRUE(open_or_make({}, d + "/dangling", O_WRONLY, kGiven));
  EXPECT_TRUE(fs::is_regular_file(d + "/target"));
  EXPECT_TRUE(open_or_make({}, d + "/new", O_WRONLY, kKept));
  EXPECT_TRUE(fs::is_regular_file(d + "/new"));
  // open_file never creates; a missing name stays ENOENT.
  EXPECT_EQ(outcome(open_file({}, d + "/none", O_RDONLY, kKept)), os_error(ENOENT));
}

// A checked write replaces a longer content whole, and cuts nothing it has not checked.
TEST(ReachedFile, WriteOverCutsOnlyARegularFile) {
  test::TempDir dir;
  const std::string d = dir.path(), file = dir.write("file", "a longer old content");
  // "a longer old content" is 20 bytes and becomes exactly "new", so the old tail is cut off.
  ASSERT_TRUE(write_over({}, file, "new", kKept));
  EXPECT_EQ(read_all(file), "new");
  ASSERT_TRUE(write_over({}, d + "/created", "made", kKept));
  EXPECT_EQ(read_all(d + "/created"), "made");

  fs::create_symlink(file, d + "/link");
  EXPECT_EQ(outcome(write_over({}, d + "/link", "x", kKept)), os_error(ELOOP));
  EXPECT_EQ(read_all(file), "new");
  ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
  // A nonblocking reader is opened first, so the FIFO has someone reading when write_over looks at
  // it.
  Fd reader(::open((d + "/fifo").c_str(), O_RDONLY | O_NONBLOCK));
  EXPECT_EQ(outcome(write_over({}, d + "/fifo", "x", kGiven)), "not a regular file");
  char byte = 0;
  // read returns 0 or -1, never 1, so write_over put no byte into the FIFO.
  EXPECT_LE(::read(reader.get(), &byte, 1), 0);  // nothing came, though someone reads
}

TEST(OwnFolder, MadeWhereAskedAndOnlyAFolder) {
  test::TempDir dir;
  test::ScopedCwd here(dir.path());
  // Missing::leave reports an absent folder and makes nothing.
  EXPECT_EQ(outcome(hold_own_folder({}, "cache", Missing::leave)), os_error(ENOENT));
  EXPECT_FALSE(fs::exists(dir.path("cache")));
  EXPECT_TRUE(hold_own_folder({}, "cache", Missing::make));
  EXPECT_TRUE(fs::is_directory(dir.path("cache")));
  dir.write("file", "x");
  EXPECT_EQ(outcome(hold_own_folder({}, "file", Missing::make)), os_error(ENOTDIR));
  fs::create_symlink(dir.path("file"), dir.path("link"));
  // The link to a file is followed and reaches a file, which is not a folder.
  EXPECT_EQ(outcome(hold_own_folder({}, "link", Missing::make)), os_error(ENOTDIR));
  fs::create_directory(dir.path("real"));
  fs::create_symlink(dir.path("real"), dir.path("real_link"));
  fs::create_symlink(dir.path("nowhere"), dir.path("dangling"));
  fs::create_symlink("real_link/nowhere", dir.path("dangling_through_a_link"));
  // A dangling link gives ENOENT rather than a new folder at its target, even when the dangling
  // part is reached through another link.
  for (const char* name : {"dangling", "dangling_through_a_link"})
    EXPECT_EQ(outcome(hold_own_folder({}, name, Missing::make)), os_error(ENOENT)) << name;
  EXPECT_FALSE(fs::exists(dir.path("nowhere")));  // never a dangling link's target
  EXPECT_FALSE(fs::exists(dir.path("real/nowhere")));
}

// The folders of a path the user named: every missing one made, relative or absolute, through
// one's own links; never past a file in the way or at a dangling link's target; and, where
// others can write, never where another user's link leads.
TEST(MakeFolders, MadeAlongThePathAsTheRuleFollowsIt) {
  test::TempDir dir;
  test::ScopedCwd here(dir.path());
  // ".." comes after b, so both a/b and a/c end up made.
  EXPECT_EQ(outcome(make_folders({}, "a/b/../c", kGiven)), "ok");
  EXPECT_TRUE(fs::is_directory(dir.path("a/b")));
  EXPECT_TRUE(fs::is_directory(dir.path("a/c")));
  EXPECT_EQ(outcome(make_folders({}, dir.path("abs/deep"), kGiven)), "ok");
  EXPECT_TRUE(fs::is_directory(dir.path("abs/deep")));
  fs::create_symlink(dir.path("a"), dir.path("mine"));
  EXPECT_EQ(outcome(make_folders({}, "mine/d", kGiven)), "ok");
  EXPECT_TRUE(fs::is_directory(dir.path("a/d")));
  dir.write("file", "x");
  EXPECT_EQ(outcome(make_folders({}, "file/sub", kGiven)), os_error(ENOTDIR));
  fs::create_symlink(dir.path("nowhere"), dir.path("dangling"));
  EXPECT_EQ(outcome(make_folders({}, "dangling/sub", kGiven)), os_error(ENOENT));
  EXPECT_FALSE(fs::exists(dir.path("nowhere")));
  // Everything below needs an entry owned by uid 65534.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a link of another user";
  fs::create_directories(dir.path("shared"));
  ASSERT_EQ(::chmod(dir.path("shared").c_str(), 01777), 0);
  fs::create_directory(dir.path("ours"));
  fs::create_symlink(dir.path("ours"), dir.path("shared/theirs"));
  // lchown changes the owner of the link itself, not of ours.
  ASSERT_EQ(::lchown(dir.path("shared/theirs").c_str(), 65534, 65534), 0);
  // Though kGiven accepts any owner, another user's link in the sticky, world-writable folder is
  // not followed; the reason is compared without an entry.
  EXPECT_EQ(outcome(make_folders({}, "shared/theirs/sub", kGiven)),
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
  // The held folder is moved away and a link to elsewhere takes its name, so only the descriptor
  // still leads to it.
  fs::rename(dir.path("cache"), dir.path("moved"));
  fs::create_symlink(dir.path("elsewhere"), dir.path("cache"));
  // Relative names with the held descriptor land in moved, whatever now sits at cache.
  ASSERT_TRUE(write_over({held->get()}, "echo", "1", kKept));
  ASSERT_TRUE(platform::replace_file({held->get()}, "manifest", "2", kKept));
  EXPECT_EQ(read_all(dir.path("moved/echo")), "1");
  EXPECT_EQ(read_all(dir.path("moved/manifest")), "2");
  EXPECT_TRUE(fs::is_empty(dir.path("elsewhere")));
  // "." under the held descriptor lists the held folder itself, wherever its name now leads.
  auto names = list_directory({*held, "."});
  ASSERT_TRUE(names);
  std::ranges::sort(*names);
  EXPECT_EQ(*names, (std::vector<std::string>{"echo", "manifest"}));
}

}  // namespace
}  // namespace ravlo::platform
