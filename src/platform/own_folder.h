#pragma once
// A folder of ravlo's own inside one that may come from someone else (a project's cache, say).
// It is taken only when it, and every link on the way to it, belong to a trusted owner (see
// reach.h); once checked it is held by a descriptor, so that what is made, read and replaced in
// it (through PathAt) lands there, whatever the name comes to lead to meanwhile.
#include <string>

#include "platform/fd.h"
#include "platform/result.h"

namespace ravlo::platform {

enum class Missing { make, leave };

// Holds the folder at `path` in the working folder, made first (0777 less the umask) when it is
// missing and `missing` says so. Another owner's folder or link fails with
// untrusted_owner_text, anything but a folder with the system's "Not a directory".
Result<Fd> hold_own_folder(const std::string& path, Missing missing);

}  // namespace ravlo::platform
