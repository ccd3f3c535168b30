#pragma once
// Finding, loading and merging the local and the global configuration files.
#include <optional>
#include <string>
#include <string_view>

#include "config/records.h"
#include "platform/result.h"

namespace ravlo::config {

// Reads one file: TOML when the extension is exactly "toml", JSON otherwise. Errors are
// "Failed to read file: {}", "TOML parse error: {}" or "JSON parse error: {}".
Result<Config> load_config_file(const std::string& path);

// The nearest `name` from the working directory upward; the folder holding ".git" is the
// last one searched. `name` may have several components.
std::optional<std::string> find_file_upward(std::string_view name);

// The local file the named road loads: absolute as given; relative and present as given; the
// nearest upward; beside the executable or in its parent folder; else as given.
std::string resolve_named_config_path(const std::string& path);

// With a path: the named road, whose local file must load; its failure is "Could not load
// local pipes config at {}: {}". Without: the discovery road (pipes.toml before pipes.json),
// which never fails. The global file is merged under the local one on both.
Result<Config> load_config_with_path(const std::optional<std::string>& path);
Config load_config();

// The global file in the home folder (.mcp-pipe.toml before .mcp-pipe.json), if it loads.
std::optional<Config> load_global_config();

Config merge_configs(std::optional<Config> local, std::optional<Config> global);

// PIPE_CONFIG_PATH when set (even empty), else "pipes.json".
std::string config_path_from_env();

}  // namespace ravlo::config
