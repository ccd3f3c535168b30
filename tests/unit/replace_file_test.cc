/*
 * Tests replace_file, which puts a whole new content at a path. Under concurrent writers the path
 * ends up holding one writer's full text, and a failed write leaves the old content with no
 * temporary beside it. New files follow the umask while existing ones keep their mode, symbolic
 * links on the way are followed and left as links, and a FIFO is written into rather than
 * replaced. With LastLink::refuse, whatever stands at the final name, a folder apart, is replaced
 * by a regular file instead. Each test works in its own TempDir, and names() lists that folder so
 * a stray temporary shows up.
 */
#include "platform/replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <thread>
#include <vector>

#include "support/sandbox.h"

namespace ravlo::platform {
namespace {

namespace fs = std::filesystem;
using test::read_all;

// Each test gets a fresh TempDir; the helpers read the folder's entries and a file's permission
// bits.
class ReplaceFile : public ::testing::Test {
 protected:
  test::TempDir dir;
  // The names in the folder, so that a leftover temporary shows.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      out.push_back(entry.path().filename().string());
    // Sorted so the comparison with an expected list does not depend on the order the directory
    // yields its entries.
    std::ranges::sort(out);
    return out;
  }
  static mode_t mode_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The file type bits are masked off so the tests compare plain octal modes such as 0640; st
    // starts zeroed, so a failed stat gives 0.
    return st.st_mode & 0777;
  }
};

// Ten rounds of eight threads replacing the same file at once; after each round the file must
// equal one writer's text in full, never a mix or a cut-off text.
TEST_F(ReplaceFile, ConcurrentWritersLeaveOneWholeFile) {
  const std::string path = dir.file("m.json");
  constexpr int kWriters = 8;
  std::vector<std::string> contents;
  for (int i = 0; i < kWriters; ++i)
    contents.push_back(std::string(static_cast<std::size_t>(kWriters - i) * 64 * 1024, 'a' + i));
  for (int round = 0; round < 10; ++round) {
    // The latch releases all eight threads together so that their replacements overlap as much as
    // possible.
    std::latch start(kWriters);
    std::vector<std::thread> writers;
    for (const auto& text : contents)
      writers.emplace_back([&, &text = text] {
        start.arrive_and_wait();
        EXPECT_TRUE(replace_file(path, text));
      });
    for (auto& writer : writers) writer.join();
    std::string result = read_all(path);
    // The size and the first and last letters make a torn result show which writers were mixed.
    EXPECT_NE(std::ranges::find(contents, result), contents.end())
        << "round " << round << ": " << result.size() << " bytes, from '" << result.front()
        << "' to '" << result.back() << "'";
  }
  // No temporary of any writer may be left beside the target after all rounds.
  EXPECT_EQ(names(), std::vector<std::string>{"m.json"});
}

// Under a 4096-byte file size limit a 64 KiB write must fail, and the target must keep its old
// text.
TEST_F(ReplaceFile, FailedWriteLeavesTheFileAsItWas) {
  const std::string path = dir.write("m.json", "old");
  {
    // The limit is in force only inside this block.
    test::ScopedFileSizeLimit full_disk(4096);
    EXPECT_FALSE(replace_file(path, std::string(64 * 1024, 'x')));
  }
  EXPECT_EQ(read_all(path), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"m.json"});
  EXPECT_FALSE(replace_file(dir.file("missing/m.json"), "x"));  // folders are the caller's
}

TEST_F(ReplaceFile, NewFilesFollowTheUmaskExistingOnesKeepTheirMode) {
  // The expected 0640 is 0666 with the umask bits 027 cleared; the old umask is put back right
  // after the call so later file creation is unaffected.
  mode_t previous = ::umask(027);
  ASSERT_TRUE(replace_file(dir.file("new"), "1"));
  ::umask(previous);
  EXPECT_EQ(mode_of(dir.file("new")), 0640);

  const std::string kept = dir.write("kept", "old");
  ::chmod(kept.c_str(), 0604);
  ASSERT_TRUE(replace_file(kept, "new"));
  EXPECT_EQ(read_all(kept), "new");
  // The existing file's 0604 survives the replacement instead of being replaced by a umask-derived
  // mode.
  EXPECT_EQ(mode_of(kept), 0604);

  if (::geteuid() != 0) {  // the superuser may write anything
    ::chmod(kept.c_str(), 0444);
    // A read-only target is refused rather than replaced, and its content stays as it was.
    EXPECT_FALSE(replace_file(kept, "newer"));
    EXPECT_EQ(read_all(kept), "new");
  }
}

// The chain link-to-link, then link, then data/real.txt is resolved to the real file; both links
// must still be links afterwards.
TEST_F(ReplaceFile, SymbolicLinksAreFollowedAndKept) {
  const std::string real = dir.write("data/real.txt", "old");
  // Link targets are relative, so they resolve against dir.
  fs::create_symlink("data/real.txt", dir.file("link"));
  fs::create_symlink("link", dir.file("link-to-link"));
  ASSERT_TRUE(replace_file(dir.file("link-to-link"), "new"));
  EXPECT_TRUE(fs::is_symlink(dir.file("link")));
  EXPECT_TRUE(fs::is_symlink(dir.file("link-to-link")));
  EXPECT_EQ(read_all(real), "new");
  // The top folder gains no temporary; data counts as a single entry.
  EXPECT_EQ(names(), (std::vector<std::string>{"data", "link", "link-to-link"}));

  fs::create_symlink("data/later.txt", dir.file("dangling"));
  // A dangling link has its target created through it, and the link itself stays.
  ASSERT_TRUE(replace_file(dir.file("dangling"), "made"));
  EXPECT_TRUE(fs::is_symlink(dir.file("dangling")));
  EXPECT_EQ(read_all(dir.file("data/later.txt")), "made");

  fs::create_symlink("loop", dir.file("loop"));
  // A link to itself cannot be resolved, so the call fails.
  EXPECT_FALSE(replace_file(dir.file("loop"), "x"));
}

TEST_F(ReplaceFile, WhatIsNoRegularFileIsWrittenInto) {
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The FIFO needs a reader before it can be written; opening the reader non-blocking keeps this
  // open from waiting for a writer.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(replace_file(fifo, "through"));
  char got[16] = {};
  // Exactly the 7 bytes of the new content arrive through the FIFO.
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  EXPECT_STREQ(got, "through");
  ::close(reader);
  // The FIFO itself is not swapped for a regular file.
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
  // A link to a file outside, a FIFO and a regular file with mode 0640 are each replaced the same
  // way.
  for (const std::string& path : {link, fifo, kept}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(replace_file(path, "manifest", LastLink::refuse));
    // symlink_status looks at the name itself, so a link still standing there would fail this
    // check.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(read_all(path), "manifest");
  }
  // The file the link pointed to is left untouched.
  EXPECT_EQ(read_all(outside), "precious");
  EXPECT_EQ(mode_of(kept), 0640u);
  // The link and the FIFO were replaced under their own names, and no temporary remains.
  EXPECT_EQ(names(), (std::vector<std::string>{"fifo", "kept", "link", "outside"}));
  EXPECT_FALSE(replace_file(dir.path("outside"), "x", LastLink::refuse));  // a folder
  EXPECT_EQ(read_all(outside), "precious");
}

}  // namespace
}  // namespace ravlo::platform
