/*
 * Builds the texts of two listing tools: the configured pipes and a table of discovered context
 * tools. Each tool entry point ignores its arguments, loads or discovers afresh, and hands the
 * result to a text builder.
 */
#include "server/listing_tools.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/load.h"
#include "server/tool_config.h"

namespace ravlo::server {

std::vector<std::string> backtick_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  // Order and duplicates are kept, e.g. {"rg", "rg"} gives {"`rg`", "`rg`"}.
  for (const std::string& name : names) out.push_back(fmt::format("`{}`", name));
  return out;
}

std::string pipe_list_text(const config::Config& config) {
  // Only the empty case ends with a line feed; a listing ends on its last pipe.
  if (config.pipes.empty()) return "No pipes configured.\n";
  std::string text = "Available Morvanes:";
  for (const config::Pipe& pipe : config.pipes)
    text += fmt::format("\n- {}: {}", pipe.name,
                        pipe.description.empty() ? "No description" : pipe.description);
  return text;
}

std::string shadow_tools_text(const std::vector<shadow::ShadowTool>& tools) {
  if (tools.empty())
    return "No context-processing tools found (no pipes.json and no known CLI tools on PATH).\n";
  std::string text = "| Name | Source | Description | Nodes |\n|---|---|---|---|";
  for (const shadow::ShadowTool& tool : tools) {
    const std::string nodes =
        tool.commands.empty() ? "-" : fmt::format("{}", fmt::join(backtick_names(tool.commands), ", "));
    text += fmt::format("\n| {} | {} | {} | {} |", tool.name, tool.source, tool.description, nodes);
  }
  return text;
}

std::string list_pipes(const nlohmann::json&) { return pipe_list_text(load_tool_config()); }

std::string pipe_list_shadow_tools(const nlohmann::json&) {
  return shadow_tools_text(shadow::discover_shadow_tools(config::config_path_from_env(),
                                                         config::config_path_naming_from_env(),
                                                         config::Remedy::config_env));
}

}  // namespace ravlo::server
