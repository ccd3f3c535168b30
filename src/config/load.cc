#include "config/load.h"

#include <algorithm>

#include <fmt/format.h>

#include "config/readers.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace ravlo::config {
namespace {

std::optional<Config> load_silently(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  auto config = load_config_file(*path);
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

std::optional<std::string> beside_executable(std::string_view path) {
  auto exe = platform::executable_path();
  if (!exe) return std::nullopt;
  auto folder = platform::parent(*exe);
  if (!folder || folder->empty()) return std::nullopt;
  return first_existing({folder, platform::parent(*folder)}, path);
}

}  // namespace

Result<Config> load_config_file(const std::string& path) {
  auto text = platform::read_text_file(path);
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
  std::optional<std::string> folder = platform::current_dir();
  while (folder) {
    if (auto found = first_existing({folder}, name)) return found;
    if (platform::exists(platform::join(*folder, ".git"))) return std::nullopt;
    folder = platform::parent(*folder);
  }
  return std::nullopt;
}

std::string resolve_named_config_path(const std::string& path) {
  if (platform::is_absolute(path) || platform::exists(path)) return path;
  if (auto found = find_file_upward(path)) return *found;
  if (auto found = beside_executable(path)) return *found;
  return path;
}

Result<Config> load_config_with_path(const std::optional<std::string>& path) {
  std::optional<Config> local;
  if (path) {
    std::string chosen = resolve_named_config_path(*path);
    auto config = load_config_file(chosen);
    if (!config)
      return fail(fmt::format("Could not load local pipes config at {}: {}", chosen, config.error()));
    local = std::move(*config);
  } else {
    auto json = find_file_upward("pipes.json");
    auto toml = find_file_upward("pipes.toml");
    local = load_silently(toml ? toml : json);
  }
  return merge_configs(std::move(local), load_global_config());
}

Config load_config() { return *load_config_with_path(std::nullopt); }

std::optional<Config> load_global_config() {
  auto home = platform::home_dir();
  if (!home) return std::nullopt;
  return load_silently(first_existing({home}, ".mcp-pipe.toml").or_else([&] {
    return first_existing({home}, ".mcp-pipe.json");
  }));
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

}  // namespace ravlo::config
