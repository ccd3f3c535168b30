#pragma once
// A run's pipe variables: declared defaults, the environment of declared names, and the
// values given for this run.
#include <map>
#include <string>
#include <string_view>

#include "config/records.h"
#include "platform/env.h"
#include "util/result.h"

namespace ravlo::orchestrator {

using PipeVars = std::map<std::string, std::string>;
using platform::EnvMap;

// One or more of A-Z, 0-9 and '_'.
bool is_valid_var_name(std::string_view name);

// Precedence, lowest first: declared default, environment (declared names only), invocation.
// A declared variable with an empty default needs an invocation value or a non-empty
// environment value. All names are validated before any required variable is looked at.
Result<PipeVars> resolve_pipe_vars(const config::Pipe& pipe, const EnvMap& invocation);

}  // namespace ravlo::orchestrator
