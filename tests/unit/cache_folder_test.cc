#include "orchestrator/cache_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/held_folder.h"
#include "support/sandbox.h"

namespace ravlo::orchestrator {
namespace {

namespace fs = std::filesystem;

// A run reaches its cache folder once: the folder it found is where every later file goes, and
// one it could not use stays unused; only a missing one is looked for again.
TEST(CacheFolder, IsReachedOnceForTheRun) {
  test::TempDir dir;
  test::ScopedCwd here(dir.path());
  CacheFolder cache;
  EXPECT_EQ(cache.get(platform::Missing::leave).error().errnum, ENOENT);
  auto first = cache.get(platform::Missing::make);
  ASSERT_TRUE(first && *first);
  fs::rename(".pipe_cache", "moved");
  fs::create_directory(".pipe_cache");
  auto again = cache.get(platform::Missing::make);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(platform::id_of((*again)->fd), platform::id_of((*first)->fd));

  fs::remove(".pipe_cache");
  test::write_text(".pipe_cache", "in the way");
  CacheFolder refused;
  EXPECT_EQ(refused.get(platform::Missing::make).error().errnum, ENOTDIR);
  fs::remove(".pipe_cache");
  fs::create_directory(".pipe_cache");
  EXPECT_FALSE(refused.get(platform::Missing::make));
}

}  // namespace
}  // namespace ravlo::orchestrator
