#include "config/load.h"

#include <algorithm>

#include <fmt/format.h>

#include "config/readers.h"
#include "config/upward_walk.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace ravlo::config {
namespace {

std::optional<Config> load_silently(const std::optional<std::string>& path, Reach reach) {
  if (!path) return std::nullopt;
  auto config = load_config_file(*path, reach);
  if (!config) return std::nullopt;
  return std::move(*config);
}

// The first of `folder/name` that exists among `folders`' candidates.
std::optional<std::string> first_existing(std::initializer_list<std::optional<std::string>> folders,
                                          std::string_view name) {
  for (const auto& folder : folders)
    if (folder && platform::exists(platform::join(*folder, name))) return platform::join(*folder, name);
  return std::nullopt;
}

// Beside the executable, in its folder or the one above; what the upward walk has already
// judged there is not taken again.
std::optional<std::string> beside_executable(std::string_view path, const UpwardWalk& walk) {
  auto exe = platform::executable_path();
  if (!exe) return std::nullopt;
  auto folder = platform::parent(*exe);
  if (!folder || folder->empty()) return std::nullopt;
  for (const auto& candidate : {folder, platform::parent(*folder)}) {
    if (!candidate) continue;
    std::string at = platform::join(*candidate, path);
    if (platform::exists(at) && !walk.left_out(*candidate, at)) return at;
  }
  return std::nullopt;
}

Result<std::string> read_config_text(const std::string& path, Reach reach) {
  if (reach == Reach::named) return platform::read_text_file(path);
  return platform::read_regular_text_file(
      path, platform::LastLink::follow,
      reach == Reach::found_upward ? platform::Owner::trusted : platform::Owner::anyone);
}

}  // namespace

Result<Config> load_config_file(const std::string& path, Reach reach) {
  auto text = read_config_text(path, reach);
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

std::optional<std::string> find_file_upward(std::string_view name) {
  return walk_upward(name).found;
}

LocalFile resolve_named_config_path(const std::string& path, Naming naming) {
  // The default name is no choice of the user's: it is searched for from the working folder.
  if (naming == Naming::by_user && (platform::is_absolute(path) || platform::exists(path)))
    return {path, Reach::named};
  UpwardWalk walk = walk_upward(path);
  if (walk.found) return {*walk.found, Reach::found_upward};
  if (auto found = beside_executable(path, walk)) return {*found, Reach::fixed_name};
  // As given, but opened the way the walk opens what it finds: what it passed over in the
  // working folder stays refused. A name the user typed is missing either way.
  return {path, Reach::found_upward};
}

Result<Config> load_config_with_path(const std::optional<std::string>& path, Naming naming) {
  std::optional<Config> local;
  if (path) {
    LocalFile chosen = resolve_named_config_path(*path, naming);
    auto config = load_config_file(chosen.path, chosen.reach);
    if (!config)
      return fail(fmt::format("Could not load local pipes config at {}: {}", chosen.path,
                              config.error()));
    local = std::move(*config);
  } else {
    auto json = find_file_upward("pipes.json");
    auto toml = find_file_upward("pipes.toml");
    local = load_silently(toml ? toml : json, Reach::found_upward);
  }
  return merge_configs(std::move(local), load_global_config());
}

Config load_config() { return *load_config_with_path(std::nullopt); }

std::optional<Config> load_global_config() {
  auto home = platform::home_dir();
  if (!home) return std::nullopt;
  return load_silently(first_existing({home}, ".mcp-pipe.toml").or_else([&] {
    return first_existing({home}, ".mcp-pipe.json");
  }), Reach::fixed_name);
}

Config merge_configs(std::optional<Config> local, std::optional<Config> global) {
  Config empty;
  empty.version.clear();  // an absent side has no version either
  if (!local && !global) return empty;
  Config l = local ? std::move(*local) : empty;
  Config g = global ? std::move(*global) : empty;

  Config out;
  out.version = !l.version.empty() && l.version != "1.0" ? l.version : !g.version.empty() ? g.version : "1.0";
  out.description = std::move(l.description);
  out.pipes = std::move(l.pipes);
  std::size_t local_pipes = out.pipes.size();
  for (Pipe& pipe : g.pipes) {
    bool hidden = std::any_of(out.pipes.begin(), out.pipes.begin() + static_cast<std::ptrdiff_t>(local_pipes),
                              [&](const Pipe& p) { return p.name == pipe.name; });
    if (!hidden) out.pipes.push_back(std::move(pipe));
  }
  out.servers = std::move(g.servers);
  for (auto& [name, server] : l.servers) out.servers.insert_or_assign(name, std::move(server));
  out.mappings = std::move(l.mappings);
  for (Mapping& m : g.mappings) {
    bool known = std::any_of(out.mappings.begin(), out.mappings.end(),
                             [&](const Mapping& x) { return x.trigger == m.trigger && x.pipe == m.pipe; });
    if (!known) out.mappings.push_back(std::move(m));
  }
  return out;
}

std::string config_path_from_env() { return platform::env_var("PIPE_CONFIG_PATH").value_or("pipes.json"); }

Naming config_path_naming_from_env() {
  return naming_of(platform::env_var("PIPE_CONFIG_PATH").has_value());
}

}  // namespace ravlo::config
