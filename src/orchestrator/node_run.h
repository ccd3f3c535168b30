#pragma once
// What the walk and the node runners share: the run's state, one node visit, and the outcome
// a runner hands back. Internal to the engine.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config/records.h"
#include "orchestrator/cache_folder.h"
#include "orchestrator/command_io.h"
#include "orchestrator/echo_guard.h"
#include "orchestrator/engine.h"
#include "orchestrator/records.h"
#include "orchestrator/tee.h"
#include "platform/child_env.h"
#include "platform/clock.h"

namespace ravlo::orchestrator {

struct RunState {
  const config::Pipe& pipe;
  const config::ServerMap& servers;
  const std::optional<std::string>& tool_name;
  const TeeWithin& tee_within;
  platform::ChildEnv env;
  std::string text;        // the current text
  std::string spare = {};  // the previous text's storage, reused for the next child's output
  std::vector<NodeRecord> records = {};
  CacheFolder cache = {};  // held once for the run: the echo files and a generated manifest
  RunEchoGuard echo{cache};

  ~RunState() { echo.settle(); }  // nothing reads the texts once they go

  // `next` becomes the current text; the old one's storage is kept for reuse, so that a run over
  // a large text touches fresh memory only for its first nodes. The echo guard's hashing reads
  // the old one no more.
  void replace_text(std::string next) {
    spare = std::exchange(text, std::move(next));
    echo.replaced(text);
  }
  // The storage for the next child's output.
  std::string take_spare() { return std::move(spare); }
};

struct Visit {
  const config::Node& node;
  const std::optional<std::string>& default_next;
  std::uint64_t timeout_ms;
  std::string cmd;  // "" when the node has none
  std::string label;
  platform::Instant start;
  std::uint64_t input_size = 0;
};

// Go on at `id`; none finishes the run.
struct Next {
  std::optional<std::string> id;
};
// The run ends on a failure, with `output`.
struct Stop {
  std::string output;
  bool finalize_manifest;
  bool drop_records = false;
};
using Outcome = std::variant<Next, Stop>;

// A node's `timeout` in seconds as whole milliseconds: truncated, saturated at the largest
// value; negative and NaN give 0.
std::uint64_t node_timeout_ms(double seconds);

// "--- [Morvane: {kind}] ---\n{body}": every banner the engine returns.
std::string banner(std::string_view kind, std::string_view body);

// "Error in node {cmd}: {detail}": the detail is the command's standard error as it is (its
// end, when long: see util::quoted_stderr), or `when_silent` when that holds nothing but white
// space.
std::string node_error_text(const Visit& visit, std::string_view err, std::string_view when_silent);

// The node's `next`, else its default successor.
Next successor(const Visit& visit);

void log_exit(const RunState& run, const Visit& visit, std::uint64_t output_size, bool failed);

// Pushes {node, input_size, output_size, delta[, tee_path]}, logs the exit, and makes `output`
// the current text; then the node's successor.
Outcome succeed(RunState& run, const Visit& visit, std::string_view record_name, std::string output,
                const std::optional<std::string>& tee_path);

// Pushes {node, error} and logs a failed exit. An optional node goes on at its default
// successor with the text unchanged; any other ends the run with `failure_text`.
Outcome fail_node(RunState& run, const Visit& visit, std::string_view record_name,
                  std::string error, std::string failure_text, bool finalize_manifest);

// The string elements of an array `args`, in order; nothing for any other value.
std::vector<std::string> string_args(const nlohmann::json& args);

// Runs `argv` (program first; variable references not yet replaced) as the visit's command.
Outcome run_command(RunState& run, const Visit& visit, std::vector<std::string> argv);

// A finished child's I/O turned into the node's outcome (tee path kept from before the start).
Outcome command_outcome(RunState& run, const Visit& visit, CommandOutput output,
                        const std::optional<std::string>& tee_path);

// A validator's outcome from its exit code and decoded outputs.
Outcome validator_outcome(RunState& run, const Visit& visit, const config::StringMap& branches,
                          int code, std::string out, std::string_view err);

// "script:{cmd}" when a Python or mandate file exists for the command, else the command.
std::string script_label(std::string_view cmd);
Outcome run_script(RunState& run, const Visit& visit);

// "mcp:{server}/{tool}".
std::string mcp_label(const config::Node& node);
Outcome run_mcp(RunState& run, const Visit& visit);

}  // namespace ravlo::orchestrator
