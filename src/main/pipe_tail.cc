/*
 * The shared end of the pipe-running roads. A named config is loaded, or its error is printed and
 * nothing is returned. The pipe is run and recorded through telemetry, then the optional banner
 * and the output go to standard output, and the status is 0.
 */
#include "main/pipe_tail.h"

#include <fmt/format.h>

#include <cstdio>

#include "config/load.h"
#include "telemetry/banner.h"

namespace ravlo::cli {
namespace {

void write_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

std::optional<config::Config> load_named_config(const std::string& path) {
  auto config = config::load_config_with_path(path);
  if (config) return std::move(*config);
  fmt::print(stderr, "ravlo: error: {}\n", config.error());
  return std::nullopt;
}

int run_pipe_tail(const config::Pipe& pipe, const config::ServerMap& servers, std::string input,
                  orchestrator::RunOptions options, const telemetry::RunLabels& labels,
                  bool banner) {
  telemetry::RecordedRun run =
      telemetry::run_and_record(pipe, servers, std::move(input), std::move(options), labels);
  if (banner)
    write_out(telemetry::render_run_summary_banner(labels.pipe_name, run.result.records,
                                                   run.latency_ms));
  print_output(run.result.output);
  return 0;
}

void print_output(std::string_view text) {
  write_out(text);
  // The line feed is added only for non-empty text lacking one; the flush pushes the buffered
  // stdio output out before returning.
  if (!text.empty() && text.back() != '\n') write_out("\n");
  std::fflush(stdout);
}

}  // namespace ravlo::cli
