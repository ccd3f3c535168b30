#include "platform/expiry_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/clock.h"
#include "support/sandbox.h"

namespace ravlo::platform {
namespace {

std::int64_t now() { return util::unix_seconds(now_utc()); }

// What the file holds as a number, checked to be at most now.
::testing::AssertionResult holds_the_present(const std::string& path, std::int64_t since) {
  auto held = std::stoll(ravlo::test::read_all(path));
  if (held >= since && held <= now()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << " holds " << held;
}

// Expiring reaches the file written, wherever its name has gone, and nothing put at the name.
TEST(ExpiryFile, ExpiresTheFileItWrote) {
  ravlo::test::TempDir dir;
  const std::string at = dir.path("e.tmp"), moved = dir.path("moved.tmp");
  auto file = ExpiryFile::write({}, at, 99999999999);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(ravlo::test::read_all(at), "99999999999");
  std::filesystem::rename(at, moved);
  ravlo::test::write_text(at, "put there later");
  auto since = now();
  (*file)->expire();
  EXPECT_TRUE(holds_the_present(moved, since));
  EXPECT_EQ(ravlo::test::read_all(at), "put there later");
}

// What an ending signal's handler calls: every file still tracked holds the present.
TEST(ExpiryFile, TrackedFilesExpireAllAtOnce) {
  ravlo::test::TempDir dir;
  auto first = ExpiryFile::write({}, dir.path("a.tmp"), 99999999999);
  auto second = ExpiryFile::write({}, dir.path("b.tmp"), 99999999999);
  ASSERT_TRUE(first && second);
  auto since = now();
  expire_tracked_files();
  EXPECT_TRUE(holds_the_present(dir.path("a.tmp"), since));
  EXPECT_TRUE(holds_the_present(dir.path("b.tmp"), since));
}

TEST(ExpiryFile, LinkAtTheNameIsNotWrittenThrough) {
  ravlo::test::TempDir dir;
  const std::string users = dir.write("users.txt", "notes");
  std::filesystem::create_symlink(users, dir.path("e.tmp"));
  EXPECT_FALSE(ExpiryFile::write({}, dir.path("e.tmp"), 99999999999));
  EXPECT_EQ(ravlo::test::read_all(users), "notes");
}

}  // namespace
}  // namespace ravlo::platform
