/*
 * Runs an MCP node: it tees the input, arms the echo guard, calls the tool, and maps the reply
 * onto the shared outcome helpers. A reply the tool did not flag as an error becomes the next
 * text. A flagged reply, a call error and a time-out each fail the node under its label with their
 * own banner. None of these failures asks for the manifest to be finalized.
 */
#include <fmt/format.h>

#include "mcp/client.h"
#include "orchestrator/command_io.h"
#include "orchestrator/node_run.h"
#include "orchestrator/tee.h"
#include "util/shown_text.h"

namespace ravlo::orchestrator {

// A node without a server or tool shows an empty part: "mcp:/".
std::string mcp_label(const config::Node& node) {
  return fmt::format("mcp:{}/{}", node.server.value_or(""), node.tool.value_or(""));
}

Outcome run_mcp(RunState& run, const Visit& visit) {
  std::optional<std::string> tee_path;
  // The tee copies the input text before the call, so it exists even when the call fails.
  if (visit.node.tee)
    tee_path = tee_to_file(*visit.node.tee, run.text, visit.label, run.tool_name, run.tee_within);

  run.echo.arm(run.text);  // the server may call back with the same text
  auto result =
      mcp::call_mcp_tool(visit.node, run.servers, run.text, run.env, node_timer(visit.timeout_ms));
  if (result && !result->is_error)
    return succeed(run, visit, visit.label, std::move(result->text), tee_path);
  if (result) {  // the tool's own failure is the node's, as an error reply is
    auto error = fmt::format("MCP tool '{}' on server '{}' reported an error: {}",
                             util::shown_text(visit.node.tool.value_or("")),
                             util::shown_text(visit.node.server.value_or("")), result->text);
    auto text = banner("MCP Error", error);
    return fail_node(run, visit, visit.label, std::move(error), std::move(text), false);
  }
  // Any call error other than a time-out keeps its message as both the record's error and the
  // banner body.
  if (!result.error().timed_out) {
    auto text = banner("MCP Error", result.error().message);
    return fail_node(run, visit, visit.label, std::move(result.error().message), std::move(text),
                     false);
  }
  // The record's error is simply "Timeout"; the banner names the server, tool and limit, such as
  // "exceeded 0.5s".
  return fail_node(run, visit, visit.label, "Timeout",
                   banner("Timeout", fmt::format("MCP node {}/{} exceeded {}s.",
                                                 util::shown_text(visit.node.server.value_or("")),
                                                 util::shown_text(visit.node.tool.value_or("")),
                                                 timeout_seconds(visit.timeout_ms))),
                   false);
}

}  // namespace ravlo::orchestrator
