/*
 * Builds one run's variable map from the pipe's declared variables, the process environment and
 * the invocation values. Every name is checked before any value is looked up, and a declared
 * variable with no value from any source ends the build with an error.
 */
#include "orchestrator/pipe_vars.h"

#include <algorithm>

#include <fmt/format.h>

namespace ravlo::orchestrator {

bool is_valid_var_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

Result<PipeVars> resolve_pipe_vars(const config::Pipe& pipe, const EnvMap& invocation) {
  static const config::StringMap kNone;
  const auto& declared = pipe.vars ? *pipe.vars : kNone;
  // Both name loops run before any lookup, so a bad invocation name is reported even when a
  // declared variable is also missing.
  for (const auto& [name, _] : declared)
    if (!is_valid_var_name(name))
      return fail(fmt::format("Invalid pipe variable name: '{}' (must be [A-Z0-9_]+)", name));
  for (const auto& [name, _] : invocation)
    if (!is_valid_var_name(name))
      return fail(fmt::format("Invalid invocation variable name: '{}' (must be [A-Z0-9_]+)", name));

  PipeVars vars;
  for (const auto& [name, fallback] : declared) {
    auto from_env = platform::env_var(name);
    // A declared X with default "" fails when the invocation lacks X and the environment leaves X
    // unset or empty.
    if (fallback.empty() && !invocation.contains(name) && (!from_env || from_env->empty()))
      return fail(fmt::format("Missing pipe variable: {}", name));
    // An environment value that is set but empty still replaces a non-empty default.
    vars[name] = from_env ? *from_env : fallback;
  }
  for (const auto& [name, value] : invocation) vars[name] = value;
  return vars;
}

}  // namespace ravlo::orchestrator
