/*
 * Checks time formatting and path helpers. rfc3339 prints only as many fraction digits as the
 * value needs (three, six or nine), and the file stamp and date forms are checked alongside it. A
 * deadline too far off to represent, and join, parent and extension, are each checked on their
 * edge cases.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/path.h"
#include "util/time_text.h"

namespace ravlo::platform {
namespace {

TEST(Clock, Rfc3339UsesTheFewestFractionDigits) {
  using namespace std::chrono;
  SystemTime base{seconds(1740820502)};  // 2025-03-01T09:15:02Z
  EXPECT_EQ(util::rfc3339(base), "2025-03-01T09:15:02+00:00");
  EXPECT_EQ(util::rfc3339(base + milliseconds(512)), "2025-03-01T09:15:02.512+00:00");
  EXPECT_EQ(util::rfc3339(base + microseconds(512001)), "2025-03-01T09:15:02.512001+00:00");
  EXPECT_EQ(util::rfc3339(base + nanoseconds(1)), "2025-03-01T09:15:02.000000001+00:00");
  EXPECT_EQ(util::file_stamp(base), "20250301T091502Z");
  EXPECT_EQ(util::iso_date(base), "2025-03-01");
  // A delay of UINT64_MAX milliseconds cannot be represented, so the result is empty rather than a
  // wrapped time.
  EXPECT_FALSE(deadline_after_ms(now_instant(), UINT64_MAX).has_value());
}

// join drops the left side when the right side is absolute. An extension needs a dot after the
// first character of the last component, so a name that is only a leading dot and a word has none,
// and the letter case is kept.
TEST(Path, JoinParentExtension) {
  EXPECT_EQ(join("a", "b"), "a/b");
  EXPECT_EQ(join("a/", "b"), "a/b");
  EXPECT_EQ(join("a", "/b"), "/b");
  EXPECT_EQ(join("", "b"), "b");
  EXPECT_EQ(parent("a/b/c.json"), "a/b");
  EXPECT_EQ(parent("c.json"), "");
  EXPECT_EQ(parent("/"), std::nullopt);
  EXPECT_EQ(extension(".mcp-pipe.toml"), "toml");
  EXPECT_EQ(extension(".toml"), std::nullopt);
  EXPECT_EQ(extension("dir.d/pipes"), std::nullopt);
  EXPECT_EQ(extension("pipes.TOML"), "TOML");
}

}  // namespace
}  // namespace ravlo::platform
