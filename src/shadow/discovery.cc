/*
 * Builds the list of reachable tools. It first adds each pipe and each server not starting with
 * "_" from one loaded configuration, then each well-known tool found as an executable on PATH.
 * discover_shadow_tools keeps only the PATH part when the configuration does not load.
 * discover_named_shadow_tools returns the load error instead. The well-known table is a static
 * built once.
 */
#include "shadow/discovery.h"

#include "config/load.h"
#include "config/node_debug.h"
#include "platform/child_env.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace ravlo::shadow {
namespace {

constexpr const char* kConfigSource = "pipes.json";
constexpr const char* kPathSource = "PATH";
constexpr const char* kDefaultServerDescription =
    "Registered MCP server. Can be run in custom pipes.";

// For example, an "mcp" node with server "git" and no tool gives "mcp:git/unknown". Other nodes
// show their command when it is non-empty, and otherwise config::debug_text.
std::string node_label(const config::Node& node) {
  if (node.node_type == "mcp")
    return "mcp:" + node.server.value_or("unknown") + "/" + node.tool.value_or("unknown");
  if (node.cmd && !node.cmd->empty()) return *node.cmd;
  return config::debug_text(node);
}

// Only the file it is given: a path the user named as given, a default name as a fixed name in
// the working folder. One that is not there does not load either.
Result<config::Config> load_listed(const std::string& path, config::Naming naming,
                                   config::Remedy remedy) {
  // A user-named path skips judge_here and goes straight to loading.
  if (naming == config::Naming::by_user) return config::load_config_file(path);
  auto found = config::judge_here(path, remedy);
  // This text is never shown: discover_shadow_tools only tests whether the load succeeded.
  if (!found) return fail("not there");
  return config::load_config_file(*found);
}

void add_config_entries(const config::Config& config, std::vector<ShadowTool>& out) {
  for (const config::Pipe& pipe : config.pipes) {
    // commands gets one label per node, in node order.
    ShadowTool tool{pipe.name, kConfigSource, pipe.description, {}};
    for (const config::Node& node : pipe.nodes) tool.commands.push_back(node_label(node));
    out.push_back(std::move(tool));
  }
  for (const auto& [name, server] : config.servers) {  // a std::map: already in byte order
    if (name.starts_with('_')) continue;
    out.push_back(
        {name, kConfigSource, server.description.value_or(kDefaultServerDescription), {}});
  }
}

void add_known_tools(std::vector<ShadowTool>& out) {
  std::optional<std::string> path = platform::env_var("PATH");
  // With PATH unset no known tool is listed. Each tool that is found lists its own name as its
  // only command.
  if (!path) return;
  for (const auto& [name, description] : known_tools())
    if (platform::find_executable_on_path(name, *path))
      out.push_back({name, kPathSource, description, {name}});
}

}  // namespace

KnownTools init_known_tools() {
  return {
      {"jq", "Command-line JSON processor"},
      {"yq", "Command-line YAML/JSON/XML processor"},
      {"markitdown", "Converts Office/PDF/HTML documents to Markdown"},
      {"pandoc", "Universal document format converter"},
      {"rg", "Fast line-oriented search (ripgrep)"},
      {"fd", "Fast file finder (fd-find)"},
      {"bat", "Syntax-highlighted cat replacement"},
  };
}

const KnownTools& known_tools() {
  static const KnownTools KNOWN_TOOLS = init_known_tools();  // thread-safe first use
  return KNOWN_TOOLS;
}

std::vector<ShadowTool> discover_shadow_tools(const std::optional<std::string>& config_path,
                                              config::Naming naming, config::Remedy remedy) {
  std::vector<ShadowTool> out;
  // A failed load is dropped without a message, and the PATH part is still added.
  if (config_path)
    if (Result<config::Config> config = load_listed(*config_path, naming, remedy))
      add_config_entries(*config, out);
  add_known_tools(out);
  return out;
}

Result<std::vector<ShadowTool>> discover_named_shadow_tools(const std::string& config_path) {
  Result<config::Config> config = config::load_local_config_as_given(config_path);
  // The loader's error is passed on unchanged, and no PATH entries are added.
  if (!config) return fail(std::move(config.error()));
  std::vector<ShadowTool> out;
  add_config_entries(*config, out);
  add_known_tools(out);
  return out;
}

}  // namespace ravlo::shadow
