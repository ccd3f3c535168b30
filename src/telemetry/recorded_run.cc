/*
 * Runs a pipe through orchestrator::run_pipe and appends a tool_call event describing it,
 * returning the run's result with its input size and latency.
 */
#include "telemetry/recorded_run.h"

#include "platform/clock.h"
#include "telemetry/ledger.h"
#include "util/time_text.h"

namespace ravlo::telemetry {

RecordedRun run_and_record(const config::Pipe& pipe, const config::ServerMap& servers,
                           std::string input, orchestrator::RunOptions options,
                           const RunLabels& labels) {
  // Wall-clock start for the event's text; the latency uses the monotonic instant, unaffected by
  // clock changes.
  std::string start_time = util::rfc3339(platform::now_utc());
  const platform::Instant start = platform::now_instant();
  // Taken before input is moved into the run.
  const std::uint64_t input_size = input.size();
  RecordedRun run{orchestrator::run_pipe(pipe, servers, std::move(input), std::move(options)),
                  input_size};
  // Latency covers the pipe alone, not the recording after it.
  run.latency_ms = platform::elapsed_ms(start, platform::now_instant());
  record_tool_call_event({.session_id = labels.session,
                          .start_time = std::move(start_time),
                          .tool_label = labels.tool_label,
                          .original_chars = input_size,
                          .final_chars = run.result.output.size(),
                          .latency_ms = run.latency_ms,
                          .platform = labels.platform,
                          .agent = labels.agent,
                          .pipe_name = labels.pipe_name});
  return run;
}

}  // namespace ravlo::telemetry
