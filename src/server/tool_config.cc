/*
 * Picks the configuration for one pipe tool call. When PIPE_CONFIG_PATH is unset or empty it uses
 * the discovery road; otherwise it uses that file as given, and if that fails it falls back to the
 * global file alone.
 */
#include "server/tool_config.h"

#include "config/load.h"
#include "platform/env.h"
#include "platform/reach.h"

namespace ravlo::server {

config::Config load_tool_config() {
  constexpr auto kRemedy = config::Remedy::config_env;
  auto path = platform::env_var("PIPE_CONFIG_PATH");
  if (!path || path->empty()) return config::load_config(kRemedy);
  auto given = config::load_config_as_given(*path, kRemedy);
  if (given) return std::move(*given);
  platform::say_once("ravlo: PIPE_CONFIG_PATH: " + given.error() + "\n");
  return config::merge_configs(std::nullopt, config::load_global_config(kRemedy));
}

}  // namespace ravlo::server
