#include "config/load.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>

#include "config/readers.h"
#include "config/upward_walk.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/reach.h"
#include "platform/shown_path.h"

namespace ravlo::config {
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
std::optional<FoundFile> beside_executable(std::string_view path, UpwardWalk& walk) {
  auto exe = platform::executable_path();
  auto folder_path = exe ? platform::parent(*exe) : std::nullopt;
  if (!folder_path || folder_path->empty()) return std::nullopt;
  auto folder = platform::hold_folder(*folder_path);
  for (int step = 0; folder && step < 2; ++step, folder = platform::folder_above(*folder))
    if (auto found = judge(*folder, path, platform::join(folder->path, path), walk)) return found;
  return std::nullopt;
}

}  // namespace

Result<Config> load_config_file(const std::string& path) {
  return parse_config_text(path, platform::read_text_file(path));
}

Result<Config> load_config_file(const FoundFile& found) {
  if (!found.file) return parse_config_text(found.path, fail(found.file.error()));
  return parse_config_text(found.path, platform::read_text_from(found.file->get()));
}

std::optional<FoundFile> fixed_name_file(int from, std::string_view name, std::string shown) {
  auto reached = platform::reach(from, name, platform::Owner::anyone);
  if (!reached) return std::nullopt;
  return FoundFile{std::move(shown),
                   platform::open_reached(*reached, O_RDONLY, platform::Owner::anyone)};
}

std::optional<std::string> find_file_upward(std::string_view name) {
  auto walk = walk_upward(name);
  if (!walk.found) return std::nullopt;
  return walk.found->path;
}

LocalFile resolve_named_config_path(const std::string& path, Naming naming) {
  // The default name is no choice of the user's: it is searched for from the working folder.
  if (naming == Naming::by_user && (platform::is_absolute(path) || platform::exists(path)))
    return {path, Reach::named};
  UpwardWalk walk = walk_upward(path);
  if (walk.found) return {walk.found->path, Reach::found_upward, std::move(walk.found)};
  if (auto found = beside_executable(path, walk))
    return {found->path, Reach::fixed_name, std::move(found)};
  // As given, but judged as the walk judges what it finds: what it passed over in the working
  // folder stays refused. A name the user typed is missing either way.
  return {
      path, Reach::found_upward,
      FoundFile{path, platform::open_by_reach(AT_FDCWD, path, O_RDONLY, platform::Owner::trusted)}};
}

Result<Config> load_config_with_path(const std::optional<std::string>& path, Naming naming) {
  std::optional<Config> local;
  if (path) {
    LocalFile chosen = resolve_named_config_path(*path, naming);
    auto config = chosen.found ? load_config_file(*chosen.found) : load_config_file(chosen.path);
    if (!config)  // written to standard error as it is: the path is shown escaped
      return fail(fmt::format("Could not load local pipes config at {}: {}",
                              platform::shown_path(chosen.path), config.error()));
    local = std::move(*config);
  } else {
    auto json = walk_upward("pipes.json").found;
    auto toml = walk_upward("pipes.toml").found;
    local = load_silently(toml ? toml : json);
  }
  return merge_configs(std::move(local), load_global_config());
}

Config load_config() { return *load_config_with_path(std::nullopt); }

std::optional<Config> load_global_config() {
  auto path = platform::home_dir();
  auto home = path ? platform::hold_folder(*path) : std::nullopt;
  if (!home) return std::nullopt;
  auto in_home = [&](std::string_view name) {
    return fixed_name_file(home->fd.get(), name, platform::join(home->path, name));
  };
  return load_silently(
      in_home(".mcp-pipe.toml").or_else([&] { return in_home(".mcp-pipe.json"); }));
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
