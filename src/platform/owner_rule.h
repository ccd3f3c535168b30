#pragma once
// The owner rule for what ravlo finds by a fixed name rather than by a path the user names: who
// may have put it there, and where someone else may have.
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <utility>

namespace ravlo::platform {

// The user running ravlo, root, and, for root under sudo, the user who ran sudo.
bool is_trusted_owner(uid_t uid);

// Whether anyone but `owner` (and root) may write what `st` shows: all may, or a group that is
// not `owner`'s private group (see private_group.h).
bool writable_by_others(const struct stat& st, uid_t owner);

// Whether others can write in the folder `st` shows: it is no trusted owner's, or others than
// its owner may write it (/tmp, a shared group's folder).
bool others_can_write(const struct stat& folder);

// Who is given what root makes under sudo in the folder `st` shows: when it is the invoking
// user's, that user and the folder's group; none otherwise.
std::optional<std::pair<uid_t, gid_t>> heir_in(const struct stat& folder);

}  // namespace ravlo::platform
