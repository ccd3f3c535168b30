#include "platform/reach.h"

#include <gtest/gtest.h>

#include "support/accounts.h"

namespace ravlo::platform {
namespace {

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
