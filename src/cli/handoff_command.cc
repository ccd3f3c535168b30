// The `handoff` command: one agent's output, distilled through a named or routed pipe, or passed
// through unchanged when no pipe applies.
#include <fmt/format.h>

#include <cstdio>

#include "cli/commands.h"
#include "cli/input.h"
#include "cli/output.h"
#include "cli/pipe_tail.h"
#include "orchestrator/routing.h"

namespace ravlo::cli {

// The input comes from a non-empty `--output` or, failing that, from standard input; `--output=`
// thus reads standard input.
int handoff_command(Handoff command) {
  std::string input;
  if (command.output && !command.output->empty()) {
    input = std::move(*command.output);
  } else {
    Result<std::string> read = read_input(std::nullopt);
    if (!read) {
      fmt::print(stderr, "ravlo: handoff error: {}\n", cannot_read_input(std::nullopt, read.error()));
      return 1;
    }
    input = std::move(*read);
  }
  // Empty input ends with status 0 before any configuration is loaded.
  if (input.empty()) return 0;
  std::optional<config::Config> config = load_named_config(command.config, command.config_given);
  if (!config) return 1;
  // An empty `--from` still routes and labels as "a2a".
  const std::string key = command.from.empty() ? "a2a" : command.from;
  std::optional<std::string> pipe_name = command.pipe_name;
  if (!pipe_name || pipe_name->empty())
    pipe_name = orchestrator::match_mapping(config->mappings, key, input.size());
  const config::Pipe* pipe = pipe_name ? config::find_pipe(*config, *pipe_name) : nullptr;
  // With no pipe, whether unnamed, unmatched or not found, the input is printed unchanged.
  if (!pipe) {
    return print_output(input) ? 0 : kOutputFailed;
  }
  orchestrator::RunOptions options{.tool_name = key};
  return run_pipe_tail(*pipe, config->servers, std::move(input), std::move(options),
                       {.session = fmt::format("a2a-{}-{}", command.from, command.to),
                        .tool_label = key,
                        .platform = "a2a",
                        .pipe_name = pipe->name},
                       false);
}

}  // namespace ravlo::cli
