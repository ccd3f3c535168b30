/*
 * Tests hold_own_folder, which opens a folder named by a path and returns a descriptor for it,
 * creating the folder when Missing::make is given. The target must be a directory, and every entry
 * on the way, links and each part of their targets included, must have a trusted owner. Otherwise
 * the error is the OS error text or untrusted_owner_text. Files written or listed through the
 * returned descriptor go to the folder that was opened, even after its name is moved or replaced.
 */
#include "platform/own_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/fs.h"
#include "platform/replace_file.h"
#include "support/sandbox.h"

namespace ravlo::platform {
namespace {

namespace fs = std::filesystem;

TEST(OwnFolder, MadeWhereAskedAndOnlyAFolder) {
  test::TempDir dir;
  test::ScopedCwd here(dir.path());
  // With Missing::leave a missing folder is an error, and nothing is created.
  EXPECT_EQ(hold_own_folder("cache", Missing::leave).error(), os_error(ENOENT));
  EXPECT_FALSE(fs::exists(dir.path("cache")));
  EXPECT_TRUE(hold_own_folder("cache", Missing::make));
  EXPECT_TRUE(fs::is_directory(dir.path("cache")));
  dir.write("file", "x");
  // An existing file, or a link to one, is rejected with ENOTDIR rather than replaced.
  EXPECT_EQ(hold_own_folder("file", Missing::make).error(), os_error(ENOTDIR));
  fs::create_symlink(dir.path("file"), dir.path("link"));
  EXPECT_EQ(hold_own_folder("link", Missing::make).error(), os_error(ENOTDIR));
}

// Once held, the folder is where files go, whatever is put at its name meanwhile.
TEST(OwnFolder, WritesGoToTheFolderHeldThoughItsNameIsSwapped) {
  test::TempDir dir;
  test::ScopedCwd here(dir.path());
  fs::create_directories(dir.path("elsewhere"));
  Result<Fd> held = hold_own_folder("cache", Missing::make);
  ASSERT_TRUE(held);
  // After the folder is held, it is moved away and a link to another folder is put in its place.
  fs::rename(dir.path("cache"), dir.path("moved"));
  fs::create_symlink(dir.path("elsewhere"), dir.path("cache"));
  // Plain and replacing writes both go through the held descriptor, so they land in "moved" and
  // not in "elsewhere".
  ASSERT_TRUE(write_regular_file({*held, "echo"}, "1", LastLink::refuse));
  ASSERT_TRUE(replace_file({*held, "manifest"}, "2", LastLink::refuse));
  EXPECT_EQ(test::read_all(dir.path("moved/echo")), "1");
  EXPECT_EQ(test::read_all(dir.path("moved/manifest")), "2");
  EXPECT_TRUE(fs::is_empty(dir.path("elsewhere")));
  // "." lists the held folder itself.
  auto names = list_directory({*held, "."});
  ASSERT_TRUE(names);
  std::ranges::sort(*names);
  EXPECT_EQ(*names, (std::vector<std::string>{"echo", "manifest"}));
}

// Another user's folder, or a link of theirs anywhere on the way, is not ours: at any hop, and
// in any component of a link's target. Our own links to our folder are, however many.
TEST(OwnFolder, TrustedOwnerOnlyLinksIncluded) {
  // Giving an entry to another user needs root; uid and gid 65534 stand for that other user here.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
  test::TempDir dir;
  test::ScopedCwd here(dir.path());
  fs::create_directories(dir.path("theirs"));
  fs::create_directories(dir.path("mine/sub"));
  ASSERT_EQ(::chown(dir.path("theirs").c_str(), 65534, 65534), 0);
  fs::create_symlink(dir.path("theirs"), dir.path("to_theirs"));
  fs::create_symlink(dir.path("mine"), dir.path("their_link"));
  ASSERT_EQ(::lchown(dir.path("their_link").c_str(), 65534, 65534), 0);
  // A relative link of ours that leads to their link.
  fs::create_symlink("their_link", dir.path("to_their_link"));
  // The target path passes through their_link as an inner component.
  fs::create_symlink(dir.path("their_link/sub"), dir.path("through_their_link"));
  fs::create_symlink("mine", dir.path("my_link"));
  // A chain of our own links with ".." inside still resolves, here to mine/sub.
  fs::create_symlink("my_link/../my_link/sub", dir.path("my_chain"));
  for (const char* name :
       {"theirs", "to_theirs", "their_link", "to_their_link", "through_their_link"}) {
    Result<Fd> held = hold_own_folder(name, Missing::make);
    // Each of these names must fail with the untrusted-owner text for 65534.
    EXPECT_EQ(held ? "held" : held.error(), untrusted_owner_text(65534)) << name;
  }
  EXPECT_TRUE(hold_own_folder("my_link", Missing::make));
  Result<Fd> chained = hold_own_folder("my_chain", Missing::make);
  ASSERT_TRUE(chained);
  ASSERT_TRUE(write_regular_file({*chained, "f"}, "x", LastLink::refuse));
  // The write through the chained descriptor lands in mine/sub.
  EXPECT_TRUE(fs::exists(dir.path("mine/sub/f")));
}

// Links are followed as the kernel follows them, and no further.
TEST(OwnFolder, EndlessLinksLeadNowhere) {
  test::TempDir dir;
  test::ScopedCwd here(dir.path());
  // A link pointing at itself fails with ELOOP instead of being followed forever.
  fs::create_symlink("loop", dir.path("loop"));
  fs::create_symlink("/", dir.path("root"));
  Result<Fd> loop = hold_own_folder("loop", Missing::make);
  EXPECT_EQ(loop ? "held" : loop.error(), os_error(ELOOP));
  // A link to "/" is accepted with Missing::leave and resolves to the root folder, as listing
  // "etc" through it shows.
  Result<Fd> root = hold_own_folder("root", Missing::leave);
  ASSERT_TRUE(root);
  EXPECT_TRUE(list_directory({*root, "etc"}));
}

}  // namespace
}  // namespace ravlo::platform
