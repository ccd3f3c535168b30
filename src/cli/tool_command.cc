// `ravlo tool`: one tool call, or the tool listing, of one configured MCP server.
#include <fmt/format.h>

#include <cstdio>

#include "cli/commands.h"
#include "cli/input.h"
#include "cli/output.h"
#include "cli/pipe_tail.h"
#include "mcp/client.h"
#include "orchestrator/command_io.h"
#include "orchestrator/engine.h"
#include "platform/clock.h"
#include "util/shown_text.h"
#include "util/utf8.h"

namespace ravlo::cli {
namespace {

// The client's message names servers and commands from the configuration: escaped, it stays
// one line.
std::string tool_error_line(std::string_view message) {
  return fmt::format("ravlo: tool error: {}\n", util::shown_text(message));
}

void print_latency(const Tool& command, platform::Instant start) {
  if (command.verbose)
    fmt::print(stderr, "[ravlo:tool] Latency: {:.2f}ms\n",
               platform::elapsed_ms(start, platform::now_instant()));
}

std::string tool_listing(const std::string& server,
                         const std::vector<mcp::McpToolInfo>& tools) {
  if (tools.empty()) return fmt::format("No tools found on server '{}'.\n", server);
  std::string out = fmt::format("Tools on server '{}':\n", server);
  for (const auto& tool : tools) {
    if (tool.description && !util::trim_unicode(*tool.description).empty())
      out += fmt::format("  - {}: {}\n", tool.name, *tool.description);
    else
      out += fmt::format("  - {}\n", tool.name);
  }
  return out;
}

// A server that never answers is given up at the time-out of a node, and ended as a node's is.
struct Wait {
  std::uint64_t timeout_ms = orchestrator::default_timeout_ms();
  platform::Deadline deadline = orchestrator::node_timer(timeout_ms);
};

std::string call_error_line(const Tool& command, const Wait& wait, const mcp::McpCallError& error) {
  if (!error.timed_out) return tool_error_line(error.message);
  return tool_error_line(
      fmt::format("MCP server '{}' did not answer within {}s (PIPE_NODE_TIMEOUT_MS).",
                  command.server, orchestrator::timeout_seconds(wait.timeout_ms)));
}

int list_tools(const Tool& command, const config::Config& config) {
  auto start = platform::now_instant();
  const Wait wait;
  auto tools = mcp::list_mcp_tools(command.server, config.servers, {}, wait.deadline);
  if (!tools) return fail_with(call_error_line(command, wait, tools.error()));
  if (!print_stdout(tool_listing(command.server, *tools))) return kOutputFailed;
  print_latency(command, start);
  return 0;
}

// `key=value` items, split at the first "="; items without one are passed over.
nlohmann::json argument_object(const std::vector<std::string>& items) {
  nlohmann::json args = nlohmann::json::object();
  for (const auto& item : items) {
    auto eq = item.find('=');
    if (eq != std::string::npos) args[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return args;
}

}  // namespace

int tool_command(Tool command) {
  std::optional<config::Config> config = load_named_config(command.config, command.config_given);
  if (!config) return 1;
  if (!config->servers.contains(command.server))
    return fail_with(fmt::format("ravlo: error: MCP server '{}' not found in config.\n",
                                 util::shown_text(command.server)));
  if (command.list_tools) return list_tools(command, *config);
  if (!command.tool_name)
    return fail_with("ravlo: error: tool_name is required unless --list-tools is used.\n");

  config::Node node;
  node.node_type = "mcp";
  node.server = command.server;
  node.tool = command.tool_name;
  node.input_key = command.input_key;
  node.args = argument_object(command.arg);

  auto input = read_input(command.input_file);
  if (!input)
    return fail_with(
        fmt::format("ravlo: error: {}\n", cannot_read_input(command.input_file, input.error())));
  auto start = platform::now_instant();
  const Wait wait;
  auto reply = mcp::call_mcp_tool(node, config->servers, *input, {}, wait.deadline);
  if (!reply) return fail_with(call_error_line(command, wait, reply.error()));
  print_latency(command, start);
  const std::string& text = reply->text;
  if (!print_stdout(text)) return kOutputFailed;
  if ((text.empty() || text.back() != '\n') && !print_stdout("\n")) return kOutputFailed;
  // The server's error is printed as its text, and the status says what the text is.
  return reply->is_error ? 1 : 0;
}

}  // namespace ravlo::cli
