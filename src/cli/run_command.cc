// The `run` and `run-dynamic` commands.
#include <fmt/format.h>

#include <cstdio>

#include "cli/commands.h"
#include "cli/input.h"
#include "cli/output.h"
#include "cli/pipe_tail.h"
#include "config/dynamic_check.h"
#include "config/load.h"
#include "config/readers.h"
#include "util/shown_text.h"

namespace ravlo::cli {
namespace {

// The session and platform labels recorded with every run these commands start.
constexpr const char* kSession = "cli";
constexpr const char* kPlatform = "Generic CLI";

// Wraps the input message into a full error line for fail_with.
std::string input_error(const std::optional<std::string>& path, std::string_view error) {
  return fmt::format("ravlo: error: {}\n", cannot_read_input(path, error));
}

// The escaped names of all pipes, comma-separated, listed when the requested pipe is missing;
// empty when there are none.
std::string pipe_names(const config::Config& config) {
  std::string names;
  for (const config::Pipe& pipe : config.pipes) {
    if (!names.empty()) names += ", ";
    names += util::shown_text(pipe.name);
  }
  return names;
}

// KEY=VALUE items split at their first "="; a later name replaces an earlier one.
Result<orchestrator::PipeVars> invocation_vars(const std::vector<std::string>& items) {
  orchestrator::PipeVars vars;
  for (const std::string& item : items) {
    // Splits at the first "=" only: "A=1=2" gives A the value "1=2", and "=x" gives an empty name.
    std::size_t eq = item.find('=');
    // One malformed item fails the whole list with a finished error line.
    if (eq == std::string::npos)
      return fail(fmt::format("ravlo: error: Invalid var format '{}'. Expected KEY=VALUE.\n",
                              util::shown_text(item)));
    // A repeated name keeps the value of its last item.
    vars.insert_or_assign(item.substr(0, eq), item.substr(eq + 1));
  }
  return vars;
}

}  // namespace

// The steps run in order: configuration, pipe lookup, input, line window, variables, then the run;
// each failure returns before any later step.
int run_command(Run command) {
  std::optional<config::Config> config = load_named_config(command.config, command.config_given);
  if (!config) return 1;
  const config::Pipe* pipe = config::find_pipe(*config, command.pipe_name);
  if (!pipe)
    return fail_with(fmt::format("ravlo: error: Pipe '{}' not found.\n  Available: {}\n",
                                 util::shown_text(command.pipe_name), pipe_names(*config)));
  Result<std::string> input = read_input(command.input_file);
  if (!input) return fail_with(input_error(command.input_file, input.error()));
  // Empty input ends the command with status 0 before the variables are parsed.
  if (input->empty()) return 0;
  bool window = command.start_line || command.end_line;  // a text of its own
  // Without a window the input is moved in whole rather than copied.
  std::string text =
      window ? slice_lines(*input, command.start_line, command.end_line) : std::move(*input);
  // A window that selects no lines also ends with status 0 and no run.
  if (text.empty()) return 0;
  Result<orchestrator::PipeVars> vars = invocation_vars(command.var);
  if (!vars) return fail_with(vars.error());
  // The manifest target comes from the command line; no agent label is set.
  orchestrator::RunOptions options{.tool_name = "cli:run",
                                   .agent_label = std::nullopt,
                                   .manifest_target = command.manifest,
                                   .vars = std::move(*vars)};
  return run_pipe_tail(*pipe, config->servers, std::move(text), std::move(options),
                       {.session = kSession,
                        .tool_label = "cli:run",
                        .platform = kPlatform,
                        .pipe_name = command.pipe_name},
                       command.verbose);
}

// The typed nodes are repaired, parsed and checked before any input is read, so an invalid node
// list fails even when standard input is a terminal.
int run_dynamic_command(RunDynamic command) {
  Result<std::vector<config::Node>> nodes =
      config::visit_node_array_json(repair_relaxed_json(command.nodes_json));
  // Both messages may quote what was typed: escaped, each stays one line.
  if (!nodes)
    return fail_with(fmt::format("ravlo: error: nodes_json is not valid JSON: {}\n",
                                 util::shown_text(nodes.error())));
  if (Result<void> checked = config::validate_dynamic_nodes(*nodes, command.allow_shell); !checked)
    return fail_with(fmt::format("ravlo: error: {}\n", util::shown_text(checked.error())));
  Result<std::string> input = read_input(command.input_file);
  if (!input) return fail_with(input_error(command.input_file, input.error()));
  if (input->empty()) return 0;
  // The pipe comes from the typed nodes; the default configuration is loaded with Remedy::none
  // only for its servers.
  config::Config config = config::load_config(config::Remedy::none);
  config::Pipe pipe;
  pipe.name = "dynamic";
  pipe.description = "Ad-hoc dynamic pipe";
  pipe.nodes = std::move(*nodes);
  // Only the tool name is set, so no variables or manifest target apply to a dynamic run.
  orchestrator::RunOptions options{.tool_name = "cli:run-dynamic"};
  return run_pipe_tail(pipe, config.servers, std::move(*input), std::move(options),
                       {.session = kSession,
                        .tool_label = "cli:run-dynamic",
                        .platform = kPlatform,
                        .pipe_name = "dynamic"},
                       command.verbose);
}

}  // namespace ravlo::cli
