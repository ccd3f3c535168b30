#pragma once
// Who may have put a file that ravlo finds by searching upward rather than by a path the user
// names: the user running ravlo, root, and, for root under sudo, the user who ran sudo. A file
// of anyone else's, in a folder above that many may write to (/tmp say), is not the user's.
#include <sys/types.h>

#include <optional>
#include <string>

namespace ravlo::platform {

bool is_trusted_owner(uid_t uid);

// The owner of the entry at `path` in the folder `folder` (AT_FDCWD: the working folder)
// itself, a link not followed, when that is not a trusted one.
std::optional<uid_t> untrusted_entry_owner(int folder, const std::string& path);

// The owner of the entry at `path`, or of what a link there leads to, when that is not a
// trusted one. Nothing when both are trusted, or when there is nothing to look at.
std::optional<uid_t> untrusted_owner(const std::string& path);

}  // namespace ravlo::platform
