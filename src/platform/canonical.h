#pragma once
// Canonical paths for texts that name nothing yet.
#include <string>

#include "util/result.h"

namespace ravlo::platform {

// `absolute` resolved as the kernel would walk it: links followed wherever they exist (also
// when their target does not), "." dropped, ".." taking off the component before it, and
// components that do not exist kept as written. A path that exists gives what realpath gives.
// More links than the system follows fail as the system fails them: a link left unresolved
// would change what the components after it name.
Result<std::string> canonicalize_missing(const std::string& absolute);

}  // namespace ravlo::platform
