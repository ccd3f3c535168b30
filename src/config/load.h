#pragma once
// Finding, loading and merging the local and the global configuration files.
#include <optional>
#include <string>
#include <string_view>

#include "config/records.h"
#include "config/upward_walk.h"
#include "util/result.h"

namespace ravlo::config {

// Whether the named road's path is one the user gave, or a command's default name, which is
// looked for like any other fixed name.
enum class Naming { by_user, by_default };
inline Naming naming_of(bool given_by_user) {
  return given_by_user ? Naming::by_user : Naming::by_default;
}

// Reads one file: TOML when the extension is exactly "toml", JSON otherwise. Errors are
// "Failed to read file: {}", "TOML parse error: {}" or "JSON parse error: {}". The path is
// opened as given; a found file is read from the descriptor it was opened at.
Result<Config> load_config_file(const std::string& path);
Result<Config> load_config_file(const FoundFile& found);

struct LocalFile {
  std::string path;
  std::optional<FoundFile> found = std::nullopt;  // none: opened as given
};

// The local file the named road loads: absolute as given; relative and present as given
// (unless it is the default name); the nearest upward, unless the walk passes one over; beside
// the executable or in its parent folder, unless the walk upward has judged it already; else as
// given, judged as if found upward.
LocalFile resolve_named_config_path(const std::string& path, Naming naming = Naming::by_user,
                                    Remedy remedy = Remedy::config_option);

// With a path: the named road, whose local file must load; its failure is "Could not load
// local pipes config at {}: {}". Without: the discovery road (pipes.toml before pipes.json),
// which never fails. The global file is merged under the local one on both. A file passed over
// is named with `remedy`.
Result<Config> load_config_with_path(const std::optional<std::string>& path,
                                     Naming naming = Naming::by_user,
                                     Remedy remedy = Remedy::config_option);
Config load_config(Remedy remedy);

// The local file at `path`, opened as given (a path the user named that must be the one), with
// the global file merged under it; its failure is "Could not load local pipes config at {}: {}".
Result<Config> load_config_as_given(const std::string& path, Remedy remedy);
// The same file alone, with the same failure.
Result<Config> load_local_config_as_given(const std::string& path);

// The global file in the home folder (.mcp-pipe.toml before .mcp-pipe.json), if it loads;
// judged as a file found upward is (see upward_walk.h).
std::optional<Config> load_global_config(Remedy remedy);

Config merge_configs(std::optional<Config> local, std::optional<Config> global);

// PIPE_CONFIG_PATH when set (even empty), else "pipes.json".
std::string config_path_from_env();
// How that path was named: by the user when PIPE_CONFIG_PATH is set.
Naming config_path_naming_from_env();

}  // namespace ravlo::config
