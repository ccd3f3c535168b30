#pragma once
// Finding, loading and merging the local and the global configuration files.
#include <optional>
#include <string>
#include <string_view>

#include "config/records.h"
#include "platform/result.h"

namespace ravlo::config {

// How a configuration file was come by, and so how it is opened. A path the user named is
// opened as given (process substitution included). A fixed name found beside the binary or in
// the home folder is opened only when it is a regular file, links followed; one found by
// searching upward (or the named road's path where nothing was found) also only when it, and a
// link at its name, is owned by a trusted user (see platform/trusted_owner.h).
enum class Reach { named, fixed_name, found_upward };

// Whether the named road's path is one the user gave, or a command's default name, which is
// looked for like any other fixed name.
enum class Naming { by_user, by_default };
inline Naming naming_of(bool given_by_user) {
  return given_by_user ? Naming::by_user : Naming::by_default;
}

// Reads one file: TOML when the extension is exactly "toml", JSON otherwise. Errors are
// "Failed to read file: {}", "TOML parse error: {}" or "JSON parse error: {}".
Result<Config> load_config_file(const std::string& path, Reach reach = Reach::named);

// The nearest `name` from the working directory upward (see upward_walk.h): in the working
// folder `name` itself, above the joined path. `name` may have several components.
std::optional<std::string> find_file_upward(std::string_view name);

struct LocalFile {
  std::string path;
  Reach reach;
  bool operator==(const LocalFile&) const = default;
};

// The local file the named road loads: absolute as given; relative and present as given
// (unless it is the default name); the nearest upward; beside the executable or in its parent
// folder, unless the walk upward has judged it already; else as given, opened as if found
// upward.
LocalFile resolve_named_config_path(const std::string& path, Naming naming = Naming::by_user);

// With a path: the named road, whose local file must load; its failure is "Could not load
// local pipes config at {}: {}". Without: the discovery road (pipes.toml before pipes.json),
// which never fails. The global file is merged under the local one on both.
Result<Config> load_config_with_path(const std::optional<std::string>& path,
                                     Naming naming = Naming::by_user);
Config load_config();

// The global file in the home folder (.mcp-pipe.toml before .mcp-pipe.json), if it loads.
std::optional<Config> load_global_config();

Config merge_configs(std::optional<Config> local, std::optional<Config> global);

// PIPE_CONFIG_PATH when set (even empty), else "pipes.json".
std::string config_path_from_env();
// How that path was named: by the user when PIPE_CONFIG_PATH is set.
Naming config_path_naming_from_env();

}  // namespace ravlo::config
