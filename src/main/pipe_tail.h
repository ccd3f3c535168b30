#pragma once
// What the pipe-running roads share once the pipe and the input are known: the timed run, its
// ledger event, the optional banner and the printed output.
#include <string>
#include <string_view>

#include "config/records.h"
#include "orchestrator/engine.h"

namespace ravlo::cli {

// The ledger labels of one road's run.
struct RunLabels {
  std::string session;
  std::string tool_label;
  std::string platform;
  std::string pipe_name;  // in the event and the banner
};

// Runs the pipe, records its event, prints the banner (when asked) and the output. Gives the
// process status: 0, also when the output is an error banner of the engine.
int run_pipe_tail(const config::Pipe& pipe, const config::ServerMap& servers, std::string input,
                  orchestrator::RunOptions options, const RunLabels& labels, bool banner);

// `text` on standard output, with a line feed added when it is non-empty and lacks one.
void print_output(std::string_view text);

// The first pipe of that name, or nothing.
const config::Pipe* find_pipe(const config::Config& config, std::string_view name);

}  // namespace ravlo::cli
