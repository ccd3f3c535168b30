/*
 * Holds the shared helpers that turn a node visit into an Outcome and keep the run's records, log
 * and text consistent. succeed records sizes, logs the exit, moves the output in as the current
 * text and continues at the successor. fail_node records the error and logs a failed exit. An
 * optional node then continues at its default successor; any other stops the run with its failure
 * text.
 */
#include <fmt/format.h>

#include "orchestrator/node_log.h"
#include "orchestrator/node_run.h"
#include "util/shown_text.h"
#include "util/utf8.h"

namespace ravlo::orchestrator {

std::string banner(std::string_view kind, std::string_view body) {
  return fmt::format("--- [Morvane: {}] ---\n{}", kind, body);
}

// 1250 ms gives "1" and a remainder of 250, written as "250" and trimmed to "25", which yields
// "1.25". 30000 ms gives "30" with no fraction.
std::string timeout_seconds(std::uint64_t ms) {
  std::string text = std::to_string(ms / 1000);
  if (std::uint64_t rest = ms % 1000) {
    std::string fraction = fmt::format("{:03}", rest);
    while (fraction.back() == '0') fraction.pop_back();
    text += '.' + fraction;
  }
  return text;
}

std::string node_error_text(const Visit& visit, std::string_view err,
                            std::string_view when_silent) {
  // The standard error is quoted as it is, but it counts as silent when trimming leaves nothing.
  if (util::trim_unicode(err).empty())
    return fmt::format("Error in node {}: {}", util::shown_text(visit.cmd), when_silent);
  return fmt::format("Error in node {}: {}", util::shown_text(visit.cmd), util::quoted_stderr(err));
}

Next successor(const Visit& visit) {
  // The node's own `next` takes precedence over the default successor.
  return {visit.node.next ? visit.node.next : visit.default_next};
}

void log_exit(const RunState& run, const Visit& visit, std::uint64_t output_size, bool failed) {
  // The elapsed time runs from the visit's start to this call.
  log_node_event(run.pipe, "exit", visit.label, run.tool_name, visit.input_size, output_size,
                 platform::elapsed_ms(visit.start, platform::now_instant()), failed);
}

Outcome succeed(RunState& run, const Visit& visit, std::string_view record_name, std::string output,
                const std::optional<std::string>& tee_path) {
  std::uint64_t output_size = output.size();
  // output_size is read before `output` is moved. delta is signed: 1000 bytes in and 750 out give
  // -250.
  NodeRecord record = {
      {"node", record_name},
      {"input_size", visit.input_size},
      {"output_size", output_size},
      {"delta",
       static_cast<std::int64_t>(output_size) - static_cast<std::int64_t>(visit.input_size)},
  };
  if (tee_path) record["tee_path"] = *tee_path;
  run.records.push_back(std::move(record));
  log_exit(run, visit, output_size, false);
  // This comes last because it moves `output` into the current text and lets the echo guard drop
  // the old one.
  run.replace_text(std::move(output));
  return successor(visit);
}

Outcome fail_node(RunState& run, const Visit& visit, std::string_view record_name,
                  std::string error, std::string failure_text, bool finalize_manifest) {
  // A failed exit logs an output size of 0.
  run.records.push_back({{"node", record_name}, {"error", std::move(error)}});
  log_exit(run, visit, 0, true);
  // The default successor is used even when the node names a `next`, and the text stays as it was.
  if (visit.node.optional) return Next{visit.default_next};
  return Stop{std::move(failure_text), finalize_manifest};
}

std::vector<std::string> string_args(const nlohmann::json& args) {
  std::vector<std::string> out;
  if (!args.is_array()) return out;
  // Elements that are not strings are skipped: ["a", 1, "b"] gives {"a", "b"}.
  for (const auto& arg : args)
    if (arg.is_string()) out.push_back(arg.get<std::string>());
  return out;
}

}  // namespace ravlo::orchestrator
