#pragma once
// Finding, loading and merging the local and the global configuration files.
#include <optional>
#include <string>
#include <string_view>

#include "config/records.h"
#include "config/upward_walk.h"
#include "platform/result.h"

namespace ravlo::config {

// How a configuration file was come by. A path the user named is opened as given (process
// substitution included). A fixed name (beside the binary, in the home folder, a listing's
// default name) and one found by searching upward are reached from a held folder and opened
// there at once, only when they are regular files (see upward_walk.h, platform/reach.h).
enum class Reach { named, fixed_name, found_upward };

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

// `name` in the folder `from` (named `shown`), anyone's, links followed: the file opened, or
// why it cannot be; none when nothing is there.
std::optional<FoundFile> fixed_name_file(int from, std::string_view name, std::string shown);

// The nearest `name` from the working directory upward (see upward_walk.h): in the working
// folder `name` itself, above the joined path. `name` may have several components.
std::optional<std::string> find_file_upward(std::string_view name);

struct LocalFile {
  std::string path;
  Reach reach;
  std::optional<FoundFile> found = std::nullopt;  // what is not opened as given, opened

  bool operator==(const LocalFile& other) const {
    return path == other.path && reach == other.reach;
  }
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
