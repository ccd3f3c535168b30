/*
 * Three MCP tools that run a pipe over a text and record the run in the telemetry ledger. Each
 * picks or builds a config::Pipe and hands it to run_tool_pipe. That function fills the run
 * options and the ledger labels from one ToolRun and calls run_and_record. The configuration is
 * loaded anew on every call. Large texts are moved out of the argument JSON instead of being
 * copied.
 */
#include "server/pipe_tools.h"

#include <fmt/format.h>

#include <optional>

#include "config/dynamic_check.h"
#include "config/readers.h"
#include "orchestrator/routing.h"
#include "server/instance_id.h"
#include "server/path_auth.h"
#include "server/tool_args.h"
#include "server/tool_config.h"
#include "telemetry/recorded_run.h"

namespace ravlo::server {
namespace {

// What differs between the tools' runs; everything else is filled in by run_tool_pipe.
struct ToolRun {
  std::string tool_label;
  orchestrator::TeeWithin tee_within = {};
  std::optional<std::string> run_agent = std::nullopt;    // who produced the input
  std::optional<std::string> event_agent = std::nullopt;  // the ledger's agent
};

// The shared run and record of the pipe-running tools: this server's session, the detected
// platform; the output is the tool's text, an error when the run ended on a failure.
ToolText run_tool_pipe(const config::Pipe& pipe, const config::ServerMap& servers,
                          std::string input, ToolRun run) {
  // tool_label is copied here and moved into the labels only below; swapping the two would leave
  // the run's tool name empty.
  orchestrator::RunOptions options{.tool_name = run.tool_label,
                                   .agent_label = std::move(run.run_agent),
                                   .tee_within = std::move(run.tee_within)};
  telemetry::RunLabels labels{.session = instance_id(),
                              .tool_label = std::move(run.tool_label),
                              .platform = orchestrator::detect_agent_platform(),
                              .agent = std::move(run.event_agent),
                              .pipe_name = pipe.name};
  auto recorded =
      telemetry::run_and_record(pipe, servers, std::move(input), std::move(options), labels);
  // Only the output and the failure flag reach the client; the rest of the record stays in the
  // ledger.
  return {std::move(recorded.result.output), recorded.result.failed};
}

}  // namespace

ToolText run_named_pipe_for_tool(const std::string& pipe_name, std::string input,
                                 const std::string& tool_label) {
  const config::Config config = load_tool_config();
  const config::Pipe* pipe = config::find_pipe(config, pipe_name);
  // Nothing is run or recorded for an unknown name.
  if (pipe == nullptr) return tool_error(fmt::format("Error: Pipe '{}' not found.\n", pipe_name));
  return run_tool_pipe(*pipe, config.servers, std::move(input), {.tool_label = tool_label});
}

ToolText pipe_run(nlohmann::json& args) {
  return run_named_pipe_for_tool(text_arg(args, "pipe_name"), take_text_arg(args, "input_text"),
                                 "mcp:pipe_run");
}

ToolText pipe_run_dynamic(nlohmann::json& args) {
  // Unreadable JSON is reported before validation, so a shell check only ever sees parsed nodes.
  Result<std::vector<config::Node>> nodes =
      config::visit_node_array_json(text_arg(args, "nodes_json"));
  if (!nodes)
    return tool_error(fmt::format("Error: nodes_json is not valid JSON - {}\n", nodes.error()));
  if (Result<void> checked = config::validate_dynamic_nodes(*nodes, flag_arg(args, "allow_shell"));
      !checked)
    return tool_error(fmt::format(kToolFailure, checked.error()));
  // Recorded under the pipe name "dynamic", whatever nodes it holds.
  config::Pipe pipe;
  pipe.name = "dynamic";
  pipe.description = "Ad-hoc dynamic pipe";
  pipe.nodes = std::move(*nodes);
  // A pipe an agent sends writes its tee copies only where the file tools may read.
  return run_tool_pipe(pipe, load_tool_config().servers, take_text_arg(args, "input_text"),
                       {.tool_label = "mcp:pipe_run_dynamic", .tee_within = authorize_path});
}

ToolText pipe_agent_handoff(nlohmann::json& args) {
  const std::string from = text_arg(args, "from_agent");
  const std::string to = text_arg(args, "to_agent");
  std::optional<std::string> name = string_arg(args, "pipe_name");
  std::string output = take_text_arg(args, "output");
  const config::Config config = load_tool_config();
  // Without a pipe name, the mapping is looked up by key and output size. The key is
  // "handoff:planner" for from_agent "planner", or "handoff" when none is given. With no match it
  // falls back to kDefaultHandoffPipe.
  if (!name || name->empty()) {
    const std::string key = from.empty() ? "handoff" : fmt::format("handoff:{}", from);
    name = orchestrator::match_mapping(config.mappings, key, output.size())
               .value_or(default_handoff_pipe_name());
  }
  const config::Pipe* pipe = config::find_pipe(config, *name);
  // A named pipe that does not exist hands the output back unchanged, not as an error, recording
  // nothing; unlike run_named_pipe_for_tool.
  if (pipe == nullptr) return {std::move(output)};
  return run_tool_pipe(*pipe, config.servers, std::move(output),
                        {.tool_label = "mcp:pipe_agent_handoff",
                         .run_agent = from.empty() ? std::nullopt : std::optional(from),
                         .event_agent = to.empty() ? std::nullopt
                                                   : std::optional(fmt::format("->{}", to))});
}

}  // namespace ravlo::server
