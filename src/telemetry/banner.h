#pragma once
// The summary printed before a verbose run's output: size change, quoting guard, latency, path.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orchestrator/records.h"

namespace ravlo::telemetry {

// The banner of a run from `input_bytes` to `output_bytes` through the nodes of `records`; empty
// when there are no records. The pipe's and the nodes' names are shown escaped
// (util::shown_text), as on standard error.
std::string render_run_summary_banner(std::string_view pipe_name,
                                      const std::vector<orchestrator::NodeRecord>& records,
                                      std::uint64_t input_bytes, std::uint64_t output_bytes,
                                      double latency_ms);

// The `node` strings of the records, in order; records without one are left out.
std::vector<std::string> collect_step_node_names(const std::vector<orchestrator::NodeRecord>& records);

// The record's `node` when it is a string.
std::optional<std::string> get_trace_node_name(const orchestrator::NodeRecord& record);

}  // namespace ravlo::telemetry
