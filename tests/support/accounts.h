#pragma once
// The account facts a test of the private-group rule expects, read here on their own so that
// the expectation does not come from the code under test.
#include <sys/types.h>

#include <optional>
#include <string>

namespace ravlo::test {

// The primary group of `user` when it has the user's name and no other member.
std::optional<gid_t> private_group(uid_t user);

// The group's name, else its number.
std::string group_called(gid_t group);

}  // namespace ravlo::test
