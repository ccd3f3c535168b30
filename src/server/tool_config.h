#pragma once
// The configuration that the server's pipe tools load afresh at every call.
#include "config/records.h"

namespace ravlo::server {

// PIPE_CONFIG_PATH's file, opened as given, when it is set and not empty; else the one found
// upward (the discovery road). The global file is merged under it. A file passed over is named
// with PIPE_CONFIG_PATH, the way to use it on purpose; a named file that cannot be loaded is said
// once on standard error, and the call goes on without it.
config::Config load_tool_config();

}  // namespace ravlo::server
