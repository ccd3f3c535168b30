#pragma once
// What the pipe-running commands share: loading the named configuration, and, once the pipe and
// the input are known, the recorded run, the optional banner and the printed output.
#include <optional>
#include <string>
#include <string_view>

#include "config/records.h"
#include "orchestrator/engine.h"
#include "telemetry/recorded_run.h"

namespace ravlo::cli {

// The configuration of the named road; its failure is printed on standard error.
std::optional<config::Config> load_named_config(const std::string& path, bool given);

// The status of a run that ended on a failure: its banner or error text is still the output.
inline constexpr int kRunFailed = 1;

// Runs and records the pipe, prints the banner (when asked) and the output. Gives the process
// status: 0 for a run that went through; kRunFailed for one that ended on a failure; 1 when the
// output cannot be written.
int run_pipe_tail(const config::Pipe& pipe, const config::ServerMap& servers, std::string input,
                  orchestrator::RunOptions options, const telemetry::RunLabels& labels,
                  bool banner);

// `text` on standard output, with a line feed added when it is non-empty and lacks one; false
// when it cannot be written (said on standard error).
bool print_output(std::string_view text);

}  // namespace ravlo::cli
