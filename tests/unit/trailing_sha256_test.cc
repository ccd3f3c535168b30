/*
 * Checks TrailingSha256, which hashes a prefix followed by a buffer reported through growing
 * filled sizes, hands the hex digest to then callbacks once seal succeeds, and after moving gives
 * no digest and runs no callback.
 */
#include "platform/trailing_sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "util/sha256.h"

namespace ravlo::platform {
namespace {

TEST(TrailingSha256, DigestOfThePrefixAndTheBytesAsTheyWereFilled) {
  std::string buffer(3u << 20, 'q');
  buffer[12345] = 'z';
  TrailingSha256 hash("p:n:");
  // Sizes are totals, not increments: 0, 1, 4096, then 3 MiB, and the expected digest covers the
  // buffer once, so each call hashes only the bytes past the previous size, including the z at
  // 12345.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, buffer.size()})
    hash.filled(buffer.data(), size);
  std::string seen;
  hash.then([&](const std::string& digest) { seen = digest; });
  ASSERT_TRUE(hash.seal());
  auto expected = util::sha256_hex({"p:n:", buffer});
  EXPECT_EQ(hash.digest(), expected);
  EXPECT_EQ(seen, expected);  // run before the digest is handed out
  std::string later;
  hash.then([&](const std::string& digest) { later = digest; });  // known: run at once
  EXPECT_EQ(later, expected);
}

TEST(TrailingSha256, CancelledHashGivesNothingAndRunsNothing) {
  std::string buffer(1u << 20, 'q');
  bool ran = false;
  TrailingSha256 hash("p:n:");
  hash.then([&](const std::string&) { ran = true; });
  hash.filled(buffer.data(), buffer.size() / 2);
  // moving cancels the hash part way, so seal fails, and callbacks added before or after never
  // run.
  hash.moving();
  EXPECT_FALSE(hash.seal());
  EXPECT_EQ(hash.digest(), std::nullopt);
  hash.then([&](const std::string&) { ran = true; });
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace ravlo::platform
