#pragma once
// The one group that counts as a user: the private group that many distributions give every
// account, with a umask of 002, so that all the user's files are group-writable.
#include <sys/types.h>

#include <optional>
#include <string>

namespace ravlo::platform {

// The primary group of `user` when it bears the user's name, no entry of its number lists a
// member but the user, and it is no other user's primary group (a member that no list shows).
// Nothing when there is no such group or the groups and accounts cannot all be read. Looked up
// once per process for each user: it walks every group and account, which a network directory
// makes slow.
std::optional<gid_t> private_group_of(uid_t user);

// The group's name, or its number when it has none that can be read.
std::string group_name(gid_t gid);

}  // namespace ravlo::platform
