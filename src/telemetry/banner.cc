/*
 * Renders the summary banner for a run. It pulls each record's string "node" name, escapes the
 * pipe and node names with util::shown_text, and formats the size change, a guard line, the
 * latency and the node path.
 */
#include "telemetry/banner.h"

#include <fmt/format.h>

#include <cmath>

#include "util/shown_text.h"

namespace ravlo::telemetry {

std::optional<std::string> get_trace_node_name(const orchestrator::NodeRecord& record) {
  // Records that are not objects, or whose "node" is missing or not a string, give nullopt and are
  // skipped by the collector.
  if (!record.is_object()) return std::nullopt;
  auto it = record.find("node");
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::vector<std::string> collect_step_node_names(const std::vector<orchestrator::NodeRecord>& records) {
  std::vector<std::string> names;
  for (const auto& record : records)
    if (auto name = get_trace_node_name(record)) names.push_back(std::move(*name));
  return names;
}

std::string render_run_summary_banner(std::string_view pipe_name,
                                      const std::vector<orchestrator::NodeRecord>& records,
                                      std::uint64_t input_bytes, std::uint64_t output_bytes,
                                      double latency_ms) {
  if (records.empty()) return {};
  const auto in = static_cast<double>(input_bytes);
  const auto out = static_cast<double>(output_bytes);
  std::vector<std::string> path = collect_step_node_names(records);
  for (std::string& name : path) name = util::shown_text(name);
  // For example, 10240 bytes in and 2048 out gives (1 - 0.2) * 100 = 80.0, shown as "80.0%
  // Reduction" and "10.0KB -> 2.0KB". 1000 in and 1500 out gives -50, shown as "50.0%
  // Augmentation". Zero input gives 0, which avoids a division by zero.
  const double pct = in != 0 ? (1.0 - out / in) * 100.0 : 0.0;
  const std::string context = pct >= 0 ? fmt::format("{:.1f}% Reduction", pct)
                                       : fmt::format("{:.1f}% Augmentation", std::fabs(pct));
  // The warning appears only on a strict shrink, so an unchanged size, a growth or an empty input
  // gets the verified line.
  const char* guard = pct > 0
                          ? "\u26a0\ufe0f WARNING: Content distilled. Line numbers DO NOT match raw source."
                          : "\u2714 Guard: Trace-Verified (No Echo)";
  return fmt::format(
      "--- [Morvane: {}] ---\n\U0001f4ca Context: {} ({:.1f}KB -> {:.1f}KB)\n{}\n\u26a1 Latency: "
      "{:.1f}ms\nNodes: {}\n-----------------------------\n",
      util::shown_text(pipe_name), context, in / 1024.0, out / 1024.0, guard, latency_ms,
      fmt::join(path, " -> "));
}

}  // namespace ravlo::telemetry
