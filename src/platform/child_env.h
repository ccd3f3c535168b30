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
// environment's bin folder put in front of PATH unless PATH already mentions it or it is passed
// over (see resolve_executable).
ChildEnv build_child_env();

// The first `segment/name` along `path_value` (this process's PATH when none is given) that is
// a regular file we may execute. Segments are taken as they stand; an empty one is the
// working directory. A name holding a '/' names a file and is never looked up.
std::optional<std::string> find_executable_on_path(std::string_view name,
                                                   std::optional<std::string_view> path_value);

// Whether a start by `name` through this process's PATH would meet an entry of that name that
// is not a folder (executable or not): a folder we may not search holds none for us.
bool path_holds_file(std::string_view name);

// The program to start for a command name: a name holding a '/' as it is, else the hit on the
// child environment's PATH, then ~/.local/bin and $PIPX_BIN_DIR, else the name itself (the start
// then reports the failure). What is found outside PATH, and a virtual environment's bin folder
// and interpreter, count only where the file, every link and every folder on the way from the
// root are a trusted owner's and no folder on the way is one that others can write; otherwise
// it is passed over, said once on standard error, and the program is missing.
std::string resolve_executable(std::string_view name);

// The virtual environment's bin/python (unless passed over), else python or python3 on PATH,
// else "python3".
std::string resolve_python();

}  // namespace ravlo::platform
