/*
 * Prints the `stats` balance sheet as Markdown lines on standard output, from telemetry statistics
 * computed with both optional arguments left empty, and returns status 0.
 */
#include "main/roads.h"

#include <fmt/format.h>

#include <cstdio>

#include "telemetry/stats.h"

namespace ravlo::cli {
namespace {

void print_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int print_balance_sheet() {
  const telemetry::TelemetryStats stats = telemetry::compute_telemetry_stats(std::nullopt, std::nullopt);
  print_line("\n## Morvane Balance Sheet\n");
  print_line(fmt::format("- **Signal Injected (Augmentation):** +{} chars\n", stats.added_chars));
  print_line(fmt::format("- **Noise Incinerated (Reduction):** -{} chars\n", stats.saved_chars));
  // The word for the net line and its number both come from the telemetry helpers; neither is
  // worked out here.
  print_line(fmt::format("- **Net Context {}:** {} chars\n", telemetry::net_word(stats),
                         telemetry::net_magnitude(stats)));
  print_line(fmt::format("- **Platform Events:** {}\n", stats.tool_calls));
  print_line(fmt::format("- **Avg Node Latency:** {:.2f}ms\n\n", stats.avg_latency_ms));
  return 0;
}

}  // namespace ravlo::cli
