/*
 * Checks sha256_hex against the known digest of "abc" and shows that hashing pieces equals hashing
 * them joined.
 */
#include <gtest/gtest.h>

#include "util/sha256.h"

namespace ravlo::util {
namespace {

TEST(Sha256, Hex) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex({"a", "", "bc"}), sha256_hex("abc"));
}

}  // namespace
}  // namespace ravlo::util
