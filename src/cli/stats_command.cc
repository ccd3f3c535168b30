/*
 * Prints the telemetry totals as a short Markdown section on standard output.
 */
#include "cli/commands.h"

#include <fmt/format.h>

#include "cli/output.h"
#include "telemetry/stats.h"

namespace ravlo::cli {

int print_balance_sheet() {
  // Both optional arguments to the stats computation are left empty.
  const telemetry::TelemetryStats stats = telemetry::compute_telemetry_stats(std::nullopt, std::nullopt);
  std::string sheet = "\n## Morvane Balance Sheet\n";
  sheet += fmt::format("- **Signal Injected (Augmentation):** +{} chars\n", stats.added_chars);
  sheet += fmt::format("- **Noise Incinerated (Reduction):** -{} chars\n", stats.saved_chars);
  // The heading word and the magnitude both come from stats, so the direction is given by the
  // word, not by a sign on the number.
  sheet += fmt::format("- **Net Context {}:** {} chars\n", telemetry::net_word(stats),
                       telemetry::net_magnitude(stats));
  sheet += fmt::format("- **Platform Events:** {}\n", stats.tool_calls);
  // The average latency is shown with two decimals and followed by a blank line.
  sheet += fmt::format("- **Avg Node Latency:** {:.2f}ms\n\n", stats.avg_latency_ms);
  return print_stdout(sheet) ? 0 : kOutputFailed;
}

}  // namespace ravlo::cli
