#include "main/pipe_tail.h"

#include <cstdio>

#include "platform/clock.h"
#include "telemetry/banner.h"
#include "telemetry/ledger.h"

namespace ravlo::cli {
namespace {

constexpr const char* kTier = "tier";

void write_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int run_pipe_tail(const config::Pipe& pipe, const config::ServerMap& servers, std::string input,
                  orchestrator::RunOptions options, const RunLabels& labels, bool banner) {
  const std::string start_time = platform::rfc3339(platform::now_utc());
  const platform::Instant start = platform::now_instant();
  const std::uint64_t input_size = input.size();
  orchestrator::PipeRunResult result =
      orchestrator::run_pipe(pipe, servers, std::move(input), std::move(options));
  const double latency_ms = platform::elapsed_ms(start, platform::now_instant());
  telemetry::record_tool_call_event(labels.session, start_time, labels.tool_label, input_size,
                                    result.output.size(), latency_ms, false, labels.platform,
                                    std::nullopt, labels.pipe_name, kTier);
  if (banner)
    write_out(telemetry::render_run_summary_banner(labels.pipe_name, result.records, latency_ms));
  print_output(result.output);
  return 0;
}

void print_output(std::string_view text) {
  write_out(text);
  if (!text.empty() && text.back() != '\n') write_out("\n");
  std::fflush(stdout);
}

const config::Pipe* find_pipe(const config::Config& config, std::string_view name) {
  for (const config::Pipe& pipe : config.pipes)
    if (pipe.name == name) return &pipe;
  return nullptr;
}

}  // namespace ravlo::cli
