#pragma once
// Sums of the ledger and its newest tool calls.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "telemetry/event.h"

namespace ravlo::telemetry {

struct TelemetryStats {
  std::uint64_t added_chars = 0;
  std::uint64_t saved_chars = 0;
  std::int64_t net_chars = 0;  // added minus saved, wrapping
  std::uint64_t tool_calls = 0;
  double avg_latency_ms = 0.0;
  std::uint64_t fallbacks = 0;
  std::uint64_t bypasses = 0;
  std::uint64_t unmapped = 0;

  bool operator==(const TelemetryStats&) const = default;
};

// How the balance sheets word the net: "Saved" when it is below zero, else "Added"; and its
// magnitude (as unsigned, so that the most negative net is shown right).
const char* net_word(const TelemetryStats& stats);
std::uint64_t net_magnitude(const TelemetryStats& stats);

// Totals over the events of `session` (all when none) no older than `last_hours` (all when
// none). All zero when there is no ledger or it cannot be read as UTF-8.
TelemetryStats compute_telemetry_stats(const std::optional<std::string>& session,
                                       std::optional<double> last_hours);

// At most `limit` "tool_call" events, the last line of the ledger first.
std::vector<TelemetryEvent> load_recent_tool_calls(std::size_t limit);

}  // namespace ravlo::telemetry
