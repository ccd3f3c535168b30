#pragma once
// Running a pipe and recording it in the ledger: the one call that the command line and the
// MCP server share.
#include <cstdint>
#include <optional>
#include <string>

#include "config/records.h"
#include "orchestrator/engine.h"

namespace ravlo::telemetry {

// Who ran the pipe, as the ledger event names it.
struct RunLabels {
  std::string session = {};
  std::string tool_label = {};
  std::string platform = {};
  std::optional<std::string> agent = {};  // of the event; "Main" when none
  std::string pipe_name = {};
};

struct RecordedRun {
  orchestrator::PipeRunResult result;
  std::uint64_t input_size = 0;  // of the text handed to the pipe
  double latency_ms = 0.0;
};

// Times the run from its RFC 3339 start on a monotonic clock and appends its event.
RecordedRun run_and_record(const config::Pipe& pipe, const config::ServerMap& servers,
                           std::string input, orchestrator::RunOptions options,
                           const RunLabels& labels);

}  // namespace ravlo::telemetry
