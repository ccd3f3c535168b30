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
  EXPECT_EQ(hold_own_folder("cache", Missing::leave).error(), os_error(ENOENT));
  EXPECT_FALSE(fs::exists(dir.path("cache")));
  EXPECT_TRUE(hold_own_folder("cache", Missing::make));
  EXPECT_TRUE(fs::is_directory(dir.path("cache")));
  dir.write("file", "x");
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
  fs::rename(dir.path("cache"), dir.path("moved"));
  fs::create_symlink(dir.path("elsewhere"), dir.path("cache"));
  ASSERT_TRUE(write_regular_file({*held, "echo"}, "1", LastLink::refuse));
  ASSERT_TRUE(replace_file({*held, "manifest"}, "2", LastLink::refuse));
  EXPECT_EQ(test::read_all(dir.path("moved/echo")), "1");
  EXPECT_EQ(test::read_all(dir.path("moved/manifest")), "2");
  EXPECT_TRUE(fs::is_empty(dir.path("elsewhere")));
  auto names = list_directory({*held, "."});
  ASSERT_TRUE(names);
  std::ranges::sort(*names);
  EXPECT_EQ(*names, (std::vector<std::string>{"echo", "manifest"}));
}

// Another user's folder, or a link of theirs, is not ours; our own link to our folder is.
TEST(OwnFolder, TrustedOwnerOnlyLinkIncluded) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
  test::TempDir dir;
  test::ScopedCwd here(dir.path());
  fs::create_directories(dir.path("theirs"));
  fs::create_directories(dir.path("mine"));
  ASSERT_EQ(::chown(dir.path("theirs").c_str(), 65534, 65534), 0);
  fs::create_symlink(dir.path("theirs"), dir.path("to_theirs"));
  fs::create_symlink(dir.path("mine"), dir.path("their_link"));
  ASSERT_EQ(::lchown(dir.path("their_link").c_str(), 65534, 65534), 0);
  fs::create_symlink("mine", dir.path("my_link"));
  for (const char* name : {"theirs", "to_theirs", "their_link"})
    EXPECT_EQ(hold_own_folder(name, Missing::make).error(), untrusted_owner_text(65534)) << name;
  EXPECT_TRUE(hold_own_folder("my_link", Missing::make));
}

}  // namespace
}  // namespace ravlo::platform
