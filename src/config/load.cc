#include "config/load.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>

#include "config/readers.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/reach.h"
#include "util/shown_text.h"

namespace ravlo::config {

// ---- The walk upward.

namespace {

bool holds(const std::vector<platform::EntryId>& ids, std::optional<platform::EntryId> id) {
  return id && std::ranges::find(ids, *id) != ids.end();
}

}  // namespace

std::optional<FoundFile> judge(const platform::HeldFolder& folder, std::string_view name, bool here,
                               UpwardWalk& walk, Remedy remedy) {
  auto folder_id = platform::id_of(folder.fd);
  if (holds(walk.searched, folder_id)) return std::nullopt;
  if (folder_id) walk.searched.push_back(*folder_id);
  std::string shown = here ? std::string(name) : platform::join(folder.path, name);
  // Someone else's, in a folder above that many may write to, would have its commands run as us.
  // What is refused is named by its whole path: that is how to name it on purpose.
  auto place = platform::reach({folder.fd.get(), folder.path}, name, platform::kFound);
  if (!place) {
    if (place.error().refusal != platform::Refusal::theirs) return std::nullopt;  // unreachable
    platform::say_passed_over(place.error(), remedy);
    return FoundFile{std::move(shown), std::unexpected(place.error())};
  }
  if (!place->found()) return std::nullopt;
  if (auto checked = platform::check_file(*place, platform::kFound.owner, false); !checked)
    return FoundFile{std::move(shown), std::unexpected(checked.error())};
  return FoundFile{std::move(shown), platform::open_found(*place, O_RDONLY)};
}

std::optional<FoundFile> judge_here(std::string_view name, Remedy remedy) {
  auto folder = platform::working_folder();
  if (!folder) return std::nullopt;
  UpwardWalk walk;
  return judge(*folder, name, true, walk, remedy);
}

UpwardWalk walk_upward(std::string_view name, Remedy remedy) {
  UpwardWalk walk;
  auto folder = platform::working_folder();
  if (!folder || folder->path.empty()) return walk;  // no working folder, no search
  for (bool here = true; folder; here = false, folder = platform::folder_above(*folder)) {
    if (auto found = judge(*folder, name, here, walk, remedy)) {
      walk.found = std::move(*found);
      return walk;
    }
    auto git = platform::reach({folder->fd.get()}, ".git", platform::kAsGiven);
    if (git && git->found()) break;
  }
  return walk;
}

// ---- Loading.

namespace {

std::optional<Config> load_silently(const std::optional<FoundFile>& found) {
  if (!found) return std::nullopt;
  auto config = load_config_file(*found);
  if (!config) return std::nullopt;
  return std::move(*config);
}

Result<Config> parse_config_text(const std::string& path, const Result<std::string>& text) {
  if (!text) return fail(fmt::format("Failed to read file: {}", text.error()));
  if (platform::extension(path) == "toml") {
    auto config = parse_config_toml(*text);
    if (!config) return fail(fmt::format("TOML parse error: {}", config.error()));
    return config;
  }
  auto config = parse_config_json(*text);
  if (!config) return fail(fmt::format("JSON parse error: {}", config.error()));
  return config;
}

// Beside the executable, in its folder or the one above, judged as the walk upward judges;
// what the walk has judged already is not taken again.
std::optional<FoundFile> beside_executable(std::string_view path, UpwardWalk& walk, Remedy remedy) {
  auto exe = platform::executable_path();
  auto folder_path = exe ? platform::parent(*exe) : std::nullopt;
  if (!folder_path || folder_path->empty()) return std::nullopt;
  auto folder = platform::hold_folder(*folder_path);
  for (int step = 0; folder && step < 2; ++step, folder = platform::folder_above(*folder))
    if (auto found = judge(*folder, path, false, walk, remedy)) return found;
  return std::nullopt;
}

Result<Config> loaded_or_fatal(const std::string& path, Result<Config> config) {
  if (config) return config;
  // Written to standard error as it is: the path is shown escaped.
  return fail(fmt::format("Could not load local pipes config at {}: {}", util::shown_text(path),
                          config.error()));
}

}  // namespace

Result<Config> load_config_file(const std::string& path) {
  return parse_config_text(path, platform::read_text_file(path));
}

Result<Config> load_config_file(const FoundFile& found) {
  return parse_config_text(found.path, platform::read_reached_text(found.file));
}

LocalFile resolve_named_config_path(const std::string& path, Naming naming, Remedy remedy) {
  // The default name is no choice of the user's: it is searched for from the working folder.
  if (naming == Naming::by_user && (platform::is_absolute(path) || platform::exists(path)))
    return {path};
  UpwardWalk walk = walk_upward(path, remedy);
  if (walk.found) return {walk.found->path, std::move(walk.found)};
  if (auto found = beside_executable(path, walk, remedy)) return {found->path, std::move(found)};
  // As given, but judged as the walk judges what it finds. A name the user typed is missing
  // either way.
  return {path, FoundFile{path, platform::open_file({}, path, O_RDONLY, platform::kFound)}};
}

Result<Config> load_config_with_path(const std::optional<std::string>& path, Naming naming,
                                     Remedy remedy) {
  std::optional<Config> local;
  if (path) {
    LocalFile chosen = resolve_named_config_path(*path, naming, remedy);
    auto config = loaded_or_fatal(chosen.path, chosen.found ? load_config_file(*chosen.found)
                                                            : load_config_file(chosen.path));
    if (!config) return config;
    local = std::move(*config);
  } else {
    auto json = walk_upward("pipes.json", remedy).found;
    auto toml = walk_upward("pipes.toml", remedy).found;
    local = load_silently(toml ? toml : json);
  }
  return merge_configs(std::move(local), load_global_config(remedy));
}

Config load_config(Remedy remedy) {
  return *load_config_with_path(std::nullopt, Naming::by_user, remedy);
}

Result<Config> load_local_config_as_given(const std::string& path) {
  return loaded_or_fatal(path, load_config_file(path));
}

Result<Config> load_config_as_given(const std::string& path, Remedy remedy) {
  auto local = load_local_config_as_given(path);
  if (!local) return local;
  return merge_configs(std::move(*local), load_global_config(remedy));
}

std::optional<Config> load_global_config(Remedy remedy) {
  auto path = platform::home_dir();
  auto home = path ? platform::hold_folder(*path) : std::nullopt;
  if (!home) return std::nullopt;
  auto in_home = [&](std::string_view name) {
    UpwardWalk walk;
    return judge(*home, name, false, walk, remedy);
  };
  // The TOML file, when there is one, is the global file: one that does not load leaves none,
  // and says so (a file passed over for its owner was named already).
  auto found = in_home(".mcp-pipe.toml").or_else([&] { return in_home(".mcp-pipe.json"); });
  if (!found) return std::nullopt;
  auto config = load_config_file(*found);
  if (config) return std::move(*config);
  if (found->file || found->file.error().refusal != platform::Refusal::theirs)
    platform::say_once(fmt::format("ravlo: Could not load global pipes config at {}: {}\n",
                                   util::shown_text(found->path), config.error()));
  return std::nullopt;
}

Config merge_configs(std::optional<Config> local, std::optional<Config> global) {
  Config empty;
  empty.version.clear();  // an absent side has no version either
  if (!local && !global) return empty;
  Config l = local ? std::move(*local) : empty;
  Config g = global ? std::move(*global) : empty;

  Config out;
  out.version = !l.version.empty() && l.version != "1.0" ? l.version
                : !g.version.empty()                     ? g.version
                                                         : "1.0";
  out.description = std::move(l.description);
  out.pipes = std::move(l.pipes);
  std::size_t local_pipes = out.pipes.size();
  for (Pipe& pipe : g.pipes) {
    bool hidden =
        std::any_of(out.pipes.begin(), out.pipes.begin() + static_cast<std::ptrdiff_t>(local_pipes),
                    [&](const Pipe& p) { return p.name == pipe.name; });
    if (!hidden) out.pipes.push_back(std::move(pipe));
  }
  out.servers = std::move(g.servers);
  for (auto& [name, server] : l.servers) out.servers.insert_or_assign(name, std::move(server));
  out.mappings = std::move(l.mappings);
  for (Mapping& m : g.mappings) {
    bool known = std::any_of(out.mappings.begin(), out.mappings.end(), [&](const Mapping& x) {
      return x.trigger == m.trigger && x.pipe == m.pipe;
    });
    if (!known) out.mappings.push_back(std::move(m));
  }
  return out;
}

std::string config_path_from_env() {
  return platform::env_var("PIPE_CONFIG_PATH").value_or("pipes.json");
}

Naming config_path_naming_from_env() {
  return naming_of(platform::env_var("PIPE_CONFIG_PATH").has_value());
}

}  // namespace ravlo::config
