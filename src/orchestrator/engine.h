#pragma once
// The pipe engine: walks a pipe's node graph over one text. A run never fails outward; every
// failure becomes the returned text, with the records gathered so far.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "config/records.h"
#include "orchestrator/pipe_vars.h"
#include "orchestrator/records.h"
#include "orchestrator/tee.h"

namespace ravlo::orchestrator {

struct RunOptions {
  std::optional<std::string> tool_name = {};        // the caller; for children, logs and tees
  std::optional<std::string> agent_label = {};      // the agent that produced the input
  std::optional<std::string> manifest_target = {};  // none or "": no manifest; "auto"; a path
  std::optional<PipeVars> vars = {};                // pipe variables given for this run
  TeeWithin tee_within = {};  // where its nodes' tee copies may go; none: wherever they name
};

// The time-out of a node without `timeout`: PIPE_NODE_TIMEOUT_MS as a strict unsigned decimal,
// else 30000 ms. `ravlo tool` waits for its server as long.
std::uint64_t default_timeout_ms();

// A time-out in seconds as the texts show it, exact to the millisecond: "30", "0.5", "1.25".
std::string timeout_seconds(std::uint64_t ms);

// Runs `pipe` over `input`. The text moves from node to node without copies.
PipeRunResult run_pipe(const config::Pipe& pipe, const config::ServerMap& servers,
                       std::string input, RunOptions options = {});

}  // namespace ravlo::orchestrator
