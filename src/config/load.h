#pragma once
// Finding, loading and merging the local and the global configuration files.
//
// The search for a configuration file by name from the working folder upward, through folders
// held as it goes (see platform/held_folder.h); the folder holding ".git" is the last one
// searched. A file of an untrusted owner, or one reached through a link of one (see
// platform/reach.h), is passed over, named once on standard error with how to use it on
// purpose, and ends the search: the nearest file is the one meant, never a farther one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/records.h"
#include "platform/fd.h"
#include "platform/held_folder.h"
#include "platform/reach.h"
#include "util/result.h"

namespace ravlo::config {

// ---- The walk upward.

// A configuration file come by through a fixed name: how messages name it (in the working
// folder as given, relative as the user would type it; above by its joined path), and the file,
// opened once judged, or why it could not be.
struct FoundFile {
  std::string path;
  platform::Reaching<platform::Fd> file;
};

// How the user names a configuration on purpose on the road at hand: with --config, with
// PIPE_CONFIG_PATH (the server), or not at all.
using platform::Remedy;

struct UpwardWalk {
  std::optional<FoundFile> found;           // the file taken, or the one passed over
  std::vector<platform::EntryId> searched;  // the folders whose entry at the name was judged
};

UpwardWalk walk_upward(std::string_view name, Remedy remedy);

// `name` in `folder`, judged as the walk judges what it meets: a file of a trusted owner,
// reached through their links only, is found and opened; another's is passed over, named by the
// whole path of the entry refused (the link, at whatever hop), and found with that refusal;
// nothing there, nothing. `here`: the folder is the working folder, whose names are shown as
// given. A folder the walk has judged already is not judged again.
std::optional<FoundFile> judge(const platform::HeldFolder& folder, std::string_view name, bool here,
                               UpwardWalk& walk, Remedy remedy);

// `name` in the working folder alone, judged so.
std::optional<FoundFile> judge_here(std::string_view name, Remedy remedy);

// ---- Loading.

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
// judged as a file found upward is (see the walk upward above).
std::optional<Config> load_global_config(Remedy remedy);

Config merge_configs(std::optional<Config> local, std::optional<Config> global);

// PIPE_CONFIG_PATH when set (even empty), else "pipes.json".
std::string config_path_from_env();
// How that path was named: by the user when PIPE_CONFIG_PATH is set.
Naming config_path_naming_from_env();

}  // namespace ravlo::config
