#pragma once
// Who may have put a file that ravlo finds by searching upward rather than by a path the user
// names: the user running ravlo, root, and, for root under sudo, the user who ran sudo. A file
// of anyone else's, in a folder above that many may write to (/tmp say), is not the user's.
#include <sys/types.h>

namespace ravlo::platform {

bool is_trusted_owner(uid_t uid);

}  // namespace ravlo::platform
