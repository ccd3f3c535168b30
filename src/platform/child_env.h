#pragma once
// The environment of child processes and the lookup of the programs they run. Nothing is
// cached: every call reads the environment and the file system afresh.
#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace ravlo::platform {

using ChildEnv = EnvMap;

// The process environment (entries that are valid UTF-8), with an active virtual
// environment's bin folder put in front of PATH unless PATH already mentions it.
ChildEnv build_child_env();

// The first `segment/name` along `path_value` (this process's PATH when none is given) that is
// a regular file we may execute. Segments are taken as they stand; an empty one is the
// working directory.
std::optional<std::string> find_executable_on_path(std::string_view name,
                                                   std::optional<std::string_view> path_value);

// Whether a start by `name` through this process's PATH would meet an entry of that name that
// is not a folder (executable or not): a folder we may not search holds none for us.
bool path_holds_file(std::string_view name);

// The program to start for a command name: an absolute path to a file as it is, else the hit
// on the child environment's PATH, then ~/.local/bin and $PIPX_BIN_DIR, else the name itself
// (the start then reports the failure).
std::string resolve_executable(std::string_view name);

// The virtual environment's bin/python, else python or python3 on PATH, else "python3".
std::string resolve_python();

}  // namespace ravlo::platform
