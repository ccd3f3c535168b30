#pragma once
// ".pipe_cache" of the working folder, where the echo files and the generated manifests live.
// It is held once checked (see platform/own_folder.h): another user's, or a link of theirs,
// is a folder that cannot be used.
#include <memory>

#include "platform/fd.h"
#include "platform/own_folder.h"

namespace ravlo::orchestrator {

// Shared, for the threads that write into it later; none when it cannot be used.
std::shared_ptr<const platform::Fd> hold_cache_folder(platform::Missing missing);

}  // namespace ravlo::orchestrator
