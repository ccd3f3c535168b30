#include "config/load.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>

#include "config/readers.h"
#include "config/upward_walk.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/reached_file.h"
#include "util/shown_text.h"

namespace ravlo::config {
namespace {

constexpr platform::Rule kTrusted{platform::Owner::trusted, platform::LastLink::follow};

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
  if (!found.file)
    return parse_config_text(found.path, fail(platform::describe(found.file.error())));
  return parse_config_text(found.path, platform::read_text_from(found.file->get()));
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
  return {path, FoundFile{path, platform::open_file({}, path, O_RDONLY, kTrusted)}};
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
