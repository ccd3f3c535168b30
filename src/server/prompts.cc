/*
 * Serves the single dashboard prompt. prompt_list advertises it. dashboard_prompt calls the
 * list_pipes and get_pipe_stats tools through the same dispatcher as tools/call and wraps their
 * texts into one user message.
 */
#include "server/prompts.h"

#include <fmt/format.h>

#include "server/dispatch.h"

namespace ravlo::server {
namespace {

constexpr const char* kDescription =
    "Returns a dashboard overview of the current morvane configuration.";

}  // namespace

nlohmann::json prompt_list() {
  // No "arguments" key: the prompt takes none.
  return {{"prompts", nlohmann::json::array({{{"description", kDescription},
                                              {"name", kDashboardPrompt}}})}};
}

std::string dashboard_text(std::string_view pipes, std::string_view balance_sheet) {
  return fmt::format(
      "# dYZr Morvane Dashboard\nYou are currently connected to the Morvane Orchestrator.\n\n"
      "## Active Pipes\n{}\n\n## Current ROI (Balance Sheet)\n{}\n\n## Instructions\n"
      "To protect your context window, always consider streaming large tool outputs through the "
      "optimal pipe.\n",
      pipes, balance_sheet);
}

nlohmann::json dashboard_prompt() {
  // Null arguments: every argument missing, so the balance sheet covers the whole ledger.
  const std::string pipes = dispatch_mcp_tool_call("list_pipes", nullptr).text;
  // A failing tool still gives its text, and that text goes into the dashboard as is; the error
  // flag is not looked at.
  const std::string stats = dispatch_mcp_tool_call("get_pipe_stats", nullptr).text;
  nlohmann::json message = {{"role", "user"},
                            {"content", {{"type", "text"}, {"text", dashboard_text(pipes, stats)}}}};
  return {{"description", kDescription}, {"messages", nlohmann::json::array({std::move(message)})}};
}

}  // namespace ravlo::server
