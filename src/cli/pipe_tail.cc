/*
 * Holds what the pipe-running commands share at their end: loading the configuration, the recorded
 * run, and then printing the banner and the output in that order.
 */
#include "cli/pipe_tail.h"

#include <fmt/format.h>

#include <cstdio>

#include "cli/output.h"
#include "config/load.h"
#include "telemetry/banner.h"

namespace ravlo::cli {

std::optional<config::Config> load_named_config(const std::string& path, bool given) {
  auto config = config::load_config_with_path(path, config::naming_of(given));
  // The loaded configuration is moved out of the result, not copied.
  if (config) return std::move(*config);
  fmt::print(stderr, "ravlo: error: {}\n", config.error());
  return std::nullopt;
}

int run_pipe_tail(const config::Pipe& pipe, const config::ServerMap& servers, std::string input,
                  orchestrator::RunOptions options, const telemetry::RunLabels& labels,
                  bool banner) {
  telemetry::RecordedRun run =
      telemetry::run_and_record(pipe, servers, std::move(input), std::move(options), labels);
  // The banner is written first; if it cannot be written, the output is skipped.
  if (banner && !print_stdout(telemetry::render_run_summary_banner(
                    labels.pipe_name, run.result.records, run.input_size, run.result.output.size(),
                    run.latency_ms)))
    return kOutputFailed;
  if (!print_output(run.result.output)) return kOutputFailed;
  return run.result.failed ? kRunFailed : 0;
}

bool print_output(std::string_view text) {
  if (!print_stdout(text)) return false;
  // Short-circuits so that an extra line feed is written only for non-empty text that lacks one.
  return text.empty() || text.back() == '\n' || print_stdout("\n");
}

}  // namespace ravlo::cli
